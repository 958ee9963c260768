#include "platform/window/WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <optional>

#include "platform/window/ErrorBox.h"
#include "platform/window/WindowSystem.h"

namespace vellumor {
namespace {

constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// A restored frame is asked for again when the window manager has put the
// window elsewhere, but not for ever: it may have rules of its own.
constexpr int kMaxFrameCorrections = 3;

// The frame's margins around the client, once the window manager has framed
// the window. Taken from the window system each time rather than from the
// widget's copy, which may keep what was measured in the middle of the
// framing (seen with openbox: a frame window not yet grown to size, giving
// negative margins, or the client still at the frame's corner).
std::optional<QMargins> FrameMargins(const QWidget& w) {
  const QWindow* window = w.windowHandle();
  if (window == nullptr) return std::nullopt;
  const QMargins m = window->frameMargins();
  if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 || m.isNull()) {
    return std::nullopt;
  }
  return m;
}

}  // namespace

WindowFrame::WindowFrame(QWidget* window) : QObject(window), window_(window) {
  window->installEventFilter(this);
}

QRect WindowFrame::Frame() const {
  const std::optional<QMargins> m = FrameMargins(*window_);
  return m ? window_->geometry().marginsAdded(*m) : window_->frameGeometry();
}

QRect WindowFrame::NormalFrame() const {
  if (window_->isVisible() && !(window_->windowState() & kNotNormal)) {
    // Until the frame has taken it, the restored one is what the window gets.
    return pendingFrame_.isValid() ? pendingFrame_ : Frame();
  }
  if (normalFrame_.isValid()) return normalFrame_;
  // Never seen in its normal state: Qt's own idea of the normal rectangle,
  // which has no frame yet.
  const QRect normal = window_->normalGeometry();
  return normal.isValid() ? normal : window_->geometry();
}

std::optional<QRect> WindowFrame::KnownNormalFrame() const {
  if ((window_->isVisible() && !(window_->windowState() & kNotNormal)) || normalFrame_.isValid()) {
    return NormalFrame();
  }
  return std::nullopt;
}

void WindowFrame::KeepOuterSizeAtLeast(QSize outer, QSize guessedFrame) {
  minOuter_ = outer;
  guessedFrame_ = guessedFrame;
  window_->setMinimumSize(MinimumClientSize());
}

QSize WindowFrame::MinimumClientSize() const {
  if (minOuter_.isEmpty()) return QSize(0, 0);
  const QSize frame = frameSize_.isValid() ? frameSize_ : guessedFrame_;
  return QSize(std::max(0, minOuter_.width() - frame.width()),
               std::max(0, minOuter_.height() - frame.height()));
}

void WindowFrame::RestoreFrame(const QRect& frame) {
  pendingFrame_ = frame;
  normalFrame_ = frame;
  if (!CanPlaceWindows()) {
    // The compositor places every window itself; the size is ours, and the
    // frame gets it once its margins are known (see CorrectRestoredFrame).
    const std::optional<QMargins> m = FrameMargins(*window_);
    window_->resize(m ? frame.marginsRemoved(*m).size() : frame.size());
    return;
  }
  // Not yet mapped: the frame's position is given as such (which also turns
  // the window manager's own placement off); the size goes to the client
  // until the frame's margins are known (see CorrectRestoredFrame).
  window_->resize(frame.size());
  // Measured with openbox: only both together place the frame, not the
  // client, at that point.
  if (QWindow* window = window_->windowHandle()) window->setFramePosition(frame.topLeft());
  window_->move(frame.topLeft());
}

void WindowFrame::SetStateWhenShown(Qt::WindowStates state) { stateWhenShown_ = state; }

void WindowFrame::CentreOver(const QWidget* owner) {
  centreOver_ = owner;
  // Until it is mapped the window has no frame to measure; guess that the
  // window manager dresses it as it dresses its owner.
  QSize outer = window_->size();
  if (owner) outer += owner->frameGeometry().size() - owner->geometry().size();
  window_->move(CentredPosition(outer));
  centring_ = true;
  CentreOnceFramed();
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* e) {
  try {
    const QEvent::Type type = e->type();
    if (watched == window_) {
      if (type == QEvent::Show && !nativeWatched_ && window_->windowHandle()) {
        // The frame may become known with no move or resize of the client.
        window_->windowHandle()->installEventFilter(this);
        nativeWatched_ = true;
      }
      if (type == QEvent::Show || type == QEvent::Resize || type == QEvent::Move ||
          type == QEvent::WindowActivate) {
        FollowFrame();
      }
      if (type == QEvent::Show || type == QEvent::Move) CentreOnceFramed();
      if (type == QEvent::Hide) centring_ = false;
    }
    KeepNormalFrame(e);
    ApplyStateWhenShown(e);
    CorrectRestoredFrame(e);
  } catch (...) {
    // Only bookkeeping happens here; Qt must not see an exception.
  }
  return false;
}

void WindowFrame::FollowFrame() {
  if (!window_->isVisible()) return;
  const QSize frame = window_->frameGeometry().size() - window_->geometry().size();
  // No frame yet: the window manager has not reparented the window.
  if (frame.isEmpty() || frame == frameSize_) return;
  frameSize_ = frame;
  if (!minOuter_.isEmpty()) window_->setMinimumSize(MinimumClientSize());
  emit frameSizeChanged(frame);
}

// A maximised, minimised or hidden window shows none of its normal frame, so
// the normal frame is taken as the window leaves its normal state.
void WindowFrame::KeepNormalFrame(QEvent* e) {
  const QEvent::Type type = e->type();
  if (type != QEvent::WindowStateChange && type != QEvent::Hide) return;
  // Sent before the window system moves or unmaps anything.
  const Qt::WindowStates before = type == QEvent::Hide
                                      ? window_->windowState()
                                      : static_cast<QWindowStateChangeEvent*>(e)->oldState();
  if (window_->isVisible() && FrameMargins(*window_) && !(before & kNotNormal) &&
      !pendingFrame_.isValid()) {
    normalFrame_ = Frame();
  }
}

void WindowFrame::ApplyStateWhenShown(QEvent* e) {
  QWindow* native = window_->windowHandle();
  if (!stateWhenShown_ || e->type() != QEvent::Expose || !native || !native->isExposed()) return;
  // The state Qt reports meanwhile may lack a maximised one that is about to
  // come, so the whole state is given.
  const Qt::WindowStates state = stateWhenShown_;
  stateWhenShown_ = {};
  QPointer<QWidget> window = window_;
  QTimer::singleShot(0, this, [window, state] {
    Guarded([&] {
      if (window) window->setWindowState(state);
    });
  });
}

// A restored rectangle was given before the frame's margins were known, and
// the window manager places a new window as it sees fit while it frames it.
// Once it has done so and activated the window, what the window system
// reports is settled: the frame itself gets the rectangle.
void WindowFrame::CorrectRestoredFrame(QEvent* e) {
  if (!pendingFrame_.isValid()) return;
  const QEvent::Type type = e->type();
  const bool settled = type == QEvent::WindowActivate ||
                       (e->spontaneous() && window_->isActiveWindow() &&
                        (type == QEvent::Move || type == QEvent::Resize ||
                         type == QEvent::WindowStateChange || type == QEvent::Expose));
  const std::optional<QMargins> margins = FrameMargins(*window_);
  if (!settled || !window_->isVisible() || !margins || (window_->windowState() & kNotNormal)) {
    return;
  }
  // Where the window system keeps positions to itself, the size is all.
  const bool sizeOnly = !CanPlaceWindows();
  const QRect frame = window_->geometry().marginsAdded(*margins);
  if ((sizeOnly ? frame.size() == pendingFrame_.size() : frame == pendingFrame_) ||
      frameCorrections_ >= kMaxFrameCorrections) {
    pendingFrame_ = QRect();
    return;
  }
  const QRect client = pendingFrame_.marginsRemoved(*margins);
  // Asked for; the window manager answers.
  if (sizeOnly ? window_->size() == client.size() : window_->geometry() == client) return;
  ++frameCorrections_;
  if (sizeOnly) {
    window_->resize(client.size());
  } else {
    window_->setGeometry(client);
  }
}

void WindowFrame::CentreOnceFramed() {
  if (!centring_ || !window_->isVisible()) return;
  const QRect frame = window_->frameGeometry();
  if (frame == window_->geometry()) return;  // not framed yet
  centring_ = false;
  const QPoint wanted = CentredPosition(frame.size());
  if (wanted != frame.topLeft()) window_->move(wanted);
}

QPoint WindowFrame::CentredPosition(QSize outer) const {
  const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  const QRect area = centreOver_ ? centreOver_->frameGeometry() : screen->geometry();
  int left = area.left() + (area.width() - outer.width()) / 2;
  int top = area.top() + (area.height() - outer.height()) / 2;
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  if (left < desktop.left()) left = desktop.left();
  if (top < desktop.top()) top = desktop.top();
  return {left, top};
}

}  // namespace vellumor
