#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <optional>

class QEvent;
class QWidget;

namespace vellumor {

// The frame the window manager puts around a top-level window, and what it
// takes to place that frame where the program wants it.
//
// Qt knows a window's client rectangle at once, its frame only once the
// window manager has framed the window (after it is mapped, some time later,
// and not always in one step). This class watches the window's events and
// keeps the frame's size, the window's normal frame, a frame still to be
// given after a restore, and a state still to be given once the window has
// appeared. It is the window's child and watches it until destroyed.
class WindowFrame : public QObject {
  Q_OBJECT
 public:
  explicit WindowFrame(QWidget* window);

  // The frame's size around the client (outer size minus client size), as
  // last measured while the window was visible; invalid until then.
  QSize FrameSize() const { return frameSize_; }

  // Keeps the window's outer size, frame included, at least outer: the
  // client's minimum follows the frame as it is measured, assuming
  // guessedFrame until then.
  void KeepOuterSizeAtLeast(QSize outer, QSize guessedFrame);
  // The smallest client size that keeps that outer size with the present
  // frame; empty when none is kept.
  QSize MinimumClientSize() const;

  // The frame rectangle as the window system has it now; the client
  // rectangle while the window is not framed.
  QRect Frame() const;
  // The frame the window has in its normal state: the current one while it
  // is shown normal (or the restored one, until the frame has taken it), the
  // one it had when it last left its normal state, else Qt's normal
  // rectangle, which has no frame.
  QRect NormalFrame() const;
  // The same, but empty for a window that has never been seen in its normal
  // state (maximised or minimised from its first show) and so has no
  // normal frame of its own.
  std::optional<QRect> KnownNormalFrame() const;

  // Before the first show: the window's frame goes to frame. Its size is
  // given to the client until the frame's margins are known; once the
  // window manager has framed and activated the window, the frame itself
  // is put there (asked again a few times if the window manager placed it
  // elsewhere). Where the program may not place windows (native Wayland),
  // the frame gets the size only.
  void RestoreFrame(const QRect& frame);
  // Before the first show: state is given once the window has appeared (a
  // request made before the window manager has taken the window in may be
  // lost).
  void SetStateWhenShown(Qt::WindowStates state);
  // Before a show: the window is centred over owner's frame (over the
  // screen without an owner), its own frame guessed from the owner's until
  // the window manager has framed it, and centred again on its real frame
  // then. A hide ends the centring.
  void CentreOver(const QWidget* owner);

 signals:
  // FrameSize() has changed.
  void frameSizeChanged(QSize frame);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void FollowFrame();
  void KeepNormalFrame(QEvent* e);
  void ApplyStateWhenShown(QEvent* e);
  void CorrectRestoredFrame(QEvent* e);
  void CentreOnceFramed();
  QPoint CentredPosition(QSize outer) const;

  QWidget* window_;
  bool nativeWatched_ = false;
  QSize frameSize_;
  QSize minOuter_;
  QSize guessedFrame_;
  // The normal frame as it was when the window last left its normal state
  // (or as restored, until then).
  QRect normalFrame_;
  // A restored frame, until the window manager's frame has taken it.
  QRect pendingFrame_;
  int frameCorrections_ = 0;
  Qt::WindowStates stateWhenShown_;
  QPointer<const QWidget> centreOver_;
  bool centring_ = false;
};

}  // namespace vellumor
