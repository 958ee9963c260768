/*
 * Watches a dialog and its owner for minimises reported by the window system and reverses those
 * that belong to the dialog. The owner's is judged by the pointer's place, the dialog's by whether
 * the owner is down too.
 */
#include "platform/window/DialogMinimise.h"

#include <QCursor>
#include <QEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace vellumor {

DialogMinimise::DialogMinimise(QWidget* dialog, QWidget* owner)
    : QObject(dialog), dialog_(dialog), owner_(owner) {
  dialog_->installEventFilter(this);
  if (owner_) owner_->installEventFilter(this);
}

bool DialogMinimise::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_ && RefusesOwnersIconify(event)) {
    // This sends a nested state change that is not spontaneous, so the filter does not act on it
    // again.
    owner_->setWindowState(owner_->windowState() & ~Qt::WindowMinimized);
    return true;
  }
  if (watched == dialog_) UndoOwnMinimise(event);
  return QObject::eventFilter(watched, event);
}

bool DialogMinimise::RefusesOwnersIconify(QEvent* event) const {
  if (event->type() != QEvent::WindowStateChange || !event->spontaneous() || !dialog_->isVisible())
    return false;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  return owner_->isMinimized() && !(change->oldState() & Qt::WindowMinimized) &&
         PointerOnTitleBar();
}

void DialogMinimise::UndoOwnMinimise(QEvent* event) {
  if (event->type() != QEvent::WindowStateChange || !event->spontaneous() ||
      !dialog_->isMinimized() || !dialog_->isVisible())
    return;
  // Minimised together with its owner, the dialog stays down.
  if (owner_ && owner_->isMinimized()) return;
  dialog_->setWindowState(dialog_->windowState() & ~Qt::WindowMinimized);
}

bool DialogMinimise::PointerOnTitleBar() const {
  const QRect frame = dialog_->frameGeometry();
  // With the frame's top at 100 and the client's at 130, this covers rows 100 to 129. Without a
  // title bar the height is 0 and isValid() fails.
  const QRect titleBar(frame.topLeft(), QPoint(frame.right(), dialog_->geometry().top() - 1));
  return titleBar.isValid() && titleBar.contains(QCursor::pos());
}

}  // namespace vellumor
