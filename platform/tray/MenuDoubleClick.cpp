/*
 * Pairs the press that opened a menu with the next press of the same button and runs a callback
 * for the pair. Show starts the timer and notes the pointer if the button is down; the next press,
 * or a hide, checks the timer and then invalidates it, so one opening gives at most one callback.
 */
#include "platform/tray/MenuDoubleClick.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <utility>

namespace vellumor {

MenuDoubleClick::MenuDoubleClick(QMenu* menu, Qt::MouseButton button,
                                 std::function<void()> onDoubleClick)
    : QObject(menu), menu_(menu), button_(button), onDoubleClick_(std::move(onDoubleClick)) {
  menu->installEventFilter(this);
}

bool MenuDoubleClick::WithinInterval() const {
  return opened_.isValid() &&
         !opened_.hasExpired(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

bool MenuDoubleClick::eventFilter(QObject* watched, QEvent* event) {
  if (watched != menu_) return false;
  switch (event->type()) {
    case QEvent::Show:
      swallowRelease_ = false;
      if (QGuiApplication::mouseButtons() & button_) {
        opened_.start();
        openedAt_ = QCursor::pos();
      } else {
        // Opened without the button down, as from the keyboard, so the next press stays an
        // ordinary one.
        opened_.invalidate();
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* press = static_cast<QMouseEvent*>(event);
      // The distance adds both axes: 3 pixels across and 4 down count as 7.
      const bool second = press->button() == button_ && WithinInterval() &&
                          (press->globalPosition().toPoint() - openedAt_).manhattanLength() <=
                              QGuiApplication::styleHints()->mouseDoubleClickDistance();
      // Must come before close(), whose Hide event could otherwise find the interval running and
      // the button down, and run the callback twice.
      opened_.invalidate();
      if (!second) break;
      swallowRelease_ = true;
      menu_->close();
      onDoubleClick_();
      return true;
    }
    case QEvent::Hide:
      // Closed by a press the menu did not get to see as such.
      if (WithinInterval() && (QGuiApplication::mouseButtons() & button_)) {
        opened_.invalidate();
        onDoubleClick_();
      }
      opened_.invalidate();
      break;
    case QEvent::MouseButtonRelease:
      if (!swallowRelease_) break;
      swallowRelease_ = false;
      return true;
    default:
      break;
  }
  return false;
}

}  // namespace vellumor
