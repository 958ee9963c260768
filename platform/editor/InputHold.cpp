#include "platform/editor/InputHold.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

namespace vellumor {
namespace {

bool IsHeldType(QEvent::Type type) {
  switch (type) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

// A move with no button down only says where the pointer is now: of a run
// of them the last one is enough.
bool IsHover(const QEvent& e) {
  return e.type() == QEvent::MouseMove &&
         static_cast<const QMouseEvent&>(e).buttons() == Qt::NoButton;
}

// A pointer event as it came, made anew when it is handed on. A clone would
// share its point with the pointing device, which moves that point with every
// later event: a held release would be handed on where the pointer is by
// then, outside the button it was pressed on.
std::function<std::unique_ptr<QEvent>()> Remake(const QEvent& e) {
  switch (e.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      const auto& m = static_cast<const QMouseEvent&>(e);
      return [type = m.type(), local = m.position(), scene = m.scenePosition(),
              global = m.globalPosition(), button = m.button(), buttons = m.buttons(),
              modifiers = m.modifiers(), source = m.source(), device = m.pointingDevice(),
              time = m.timestamp()] {
        auto made = std::make_unique<QMouseEvent>(type, local, scene, global, button, buttons,
                                                  modifiers, source, device);
        made->setTimestamp(time);
        return made;
      };
    }
    case QEvent::Wheel: {
      const auto& w = static_cast<const QWheelEvent&>(e);
      return [local = w.position(), global = w.globalPosition(), pixels = w.pixelDelta(),
              angle = w.angleDelta(), buttons = w.buttons(), modifiers = w.modifiers(),
              phase = w.phase(), inverted = w.inverted(), source = w.source(),
              device = w.pointingDevice(), time = w.timestamp()] {
        auto made = std::make_unique<QWheelEvent>(local, global, pixels, angle, buttons, modifiers,
                                                  phase, inverted, source, device);
        made->setTimestamp(time);
        return made;
      };
    }
    default:
      return {};
  }
}

// Sets a value for a scope and puts the old one back, also when the scope
// is left by an error.
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& place, T value) : place_(place), old_(place) { place_ = value; }
  ~ScopedValue() { place_ = old_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& place_;
  T old_;
};

}  // namespace

InputHold::InputHold(QWidget* window, std::function<bool()> mustWait)
    : anchor_(window), mustWait_(std::move(mustWait)) {
  qApp->installEventFilter(this);
}

InputHold::~InputHold() {
  if (qApp) qApp->removeEventFilter(this);
}

bool InputHold::Ours(QObject* watched, const QEvent* e) const {
  if (!anchor_) return false;
  const QWidget* top = anchor_->window();
  if (watched->isWindowType()) return watched == top->windowHandle();
  if (!watched->isWidgetType()) return false;
  // Input the window system brought reaches the window first and is held
  // there; what comes straight to a widget is the shortcut check, the input
  // method's text or input made up by a test tool, which marks it as the
  // window system's.
  return static_cast<QWidget*>(watched)->window() == top &&
         (e->spontaneous() || e->type() == QEvent::InputMethod ||
          e->type() == QEvent::ShortcutOverride);
}

bool InputHold::eventFilter(QObject* watched, QEvent* e) {
  // What the window makes of an event handed on (the press it passes on to
  // the button under the pointer) is that event's own delivery: held again,
  // it would go behind the events held after it, and the window's record of
  // which widget a press went to would no longer match what reaches it.
  if (delivering_ != nullptr || !IsHeldType(e->type()) || !Ours(watched, e)) return false;
  if (held_.empty() && !mustWait_()) return false;
  e->accept();
  // Taking the shortcut check for the focused widget keeps the window's
  // shortcuts from acting now; the key itself comes next and is held.
  if (e->type() == QEvent::ShortcutOverride) return true;
  if (!held_.empty() && IsHover(*e) && IsHover(*held_.back().event) &&
      held_.back().receiver == watched) {
    held_.pop_back();
  }
  held_.push_back({watched, std::unique_ptr<QEvent>(e->clone()), Remake(*e)});
  return true;
}

void InputHold::Resume() {
  if (held_.empty() || resumePosted_) return;
  resumePosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        resumePosted_ = false;
        HandOn();
      },
      Qt::QueuedConnection);
}

void InputHold::HandOn() {
  // An event handed on may open a box with an event loop of its own; the
  // events behind it wait for it to return, not for that loop.
  if (handingOn_) return;
  const ScopedValue<bool> handing(handingOn_, true);
  while (!held_.empty()) {
    // Resumed again when the work that came up is done.
    if (mustWait_()) break;
    Held next = std::move(held_.front());
    held_.pop_front();
    Deliver(next);
  }
}

void InputHold::Deliver(Held& held) {
  QObject* to = held.receiver;
  if (to == nullptr) return;
  if (held.remake) held.event = held.remake();
  QEvent& e = *held.event;
  if (e.type() == QEvent::KeyPress && TryShortcut(static_cast<const QKeyEvent&>(e))) return;
  // The window system's own press moves the focus before any widget sees
  // it; a press handed on later has to do that itself.
  if (e.type() == QEvent::MouseButtonPress && to->isWindowType()) FocusOnClick(e);
  const ScopedValue<QEvent*> passing(delivering_, &e);
  QCoreApplication::sendEvent(to, &e);
}

bool InputHold::TryShortcut(const QKeyEvent& key) {
  if (!anchor_) return false;
  QWidget* top = anchor_->window();
  QWidget* focus = top->focusWidget() ? top->focusWidget() : top;
  // The focused widget may want the key for itself (Ctrl+Z in the editor).
  QKeyEvent override(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text(),
                     key.isAutoRepeat(), static_cast<quint16>(key.count()));
  {
    const ScopedValue<QEvent*> passing(delivering_, &override);
    QCoreApplication::sendEvent(focus, &override);
  }
  if (override.isAccepted()) return false;
  const QKeySequence sequence(key.keyCombination());
  for (QShortcut* shortcut : top->findChildren<QShortcut*>()) {
    const auto* owner = qobject_cast<const QWidget*>(shortcut->parent());
    if (!shortcut->isEnabled() || owner == nullptr || !owner->isVisible()) continue;
    if (!shortcut->keys().contains(sequence)) continue;
    emit shortcut->activated();
    return true;
  }
  return false;
}

void InputHold::FocusOnClick(const QEvent& press) {
  if (!anchor_) return;
  QWidget* top = anchor_->window();
  const QPoint at = static_cast<const QMouseEvent&>(press).position().toPoint();
  QWidget* w = top->childAt(at);
  if (w == nullptr) w = top;
  for (; w != nullptr; w = w->parentWidget()) {
    if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
      w->setFocus(Qt::MouseFocusReason);
      return;
    }
    if (w->isWindow()) return;
  }
}

}  // namespace vellumor
