#pragma once

#include <QObject>

class QAction;
class QMenu;

namespace vellumor {

// An action list: it owns its actions, and links menu items to them. A linked
// item shows its action's caption and state from then on (with an access key
// of its own in its menu), and choosing the item executes the action.
class TActionList : public QObject {
  Q_OBJECT
 public:
  explicit TActionList(QObject* owner);

  // A new action of this list, with its name and caption.
  QAction* Add(const char* name, const char* caption);

  // A new item at the end of menu, with its name, linked to action.
  static QAction* AddLinkedItem(QMenu* menu, const char* name, QAction* action);
  // Choosing item executes the action it is linked to at that moment.
  static void ExecuteLinkedWhenChosen(QAction* item);
  // Links item to action (nullptr: to none); linking it again to the same
  // action shows the action's state afresh.
  static void Link(QAction* item, QAction* action);
  // The action a menu item is linked to, nullptr for none.
  static QAction* LinkedAction(const QAction* item);
};

}  // namespace vellumor
