#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <functional>

class QMenu;

namespace vellumor {

// A double click of a button that opens a menu on its first press.
//
// X11 reports a double click on a notification-area icon for the left button
// only. A right press opens the icon's menu at once, at the pointer, and the
// second press of a right double click goes to the menu: with the menu below
// the pointer it would choose the first command; with the menu above, or
// when it comes before the menu has grabbed the pointer, it closes the menu.
// Such a second press, within the double-click interval and distance of the
// press that opened the menu, is taken for the double click it is: the menu
// closes, nothing in it is chosen, and onDoubleClick runs. The watcher is the
// menu's child.
class MenuDoubleClick : public QObject {
 public:
  MenuDoubleClick(QMenu* menu, Qt::MouseButton button, std::function<void()> onDoubleClick);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool WithinInterval() const;

  QMenu* menu_;
  Qt::MouseButton button_;
  std::function<void()> onDoubleClick_;
  QElapsedTimer opened_;
  QPoint openedAt_;
  bool swallowRelease_ = false;
};

}  // namespace vellumor
