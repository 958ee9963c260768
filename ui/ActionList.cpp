/*
 * Keeps menu items in step with the actions they stand for. The link is a dynamic property on the
 * item, set by Link and read back by LinkedAction. Each change signal of an action runs
 * CopyFromAction, which then works out the access keys of the item's whole menu. Choosing an item
 * goes the other way and triggers the action.
 */
#include "ui/ActionList.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

namespace vellumor {
namespace {

constexpr const char* kLinkProperty = "LinkedAction";

// Gives every shown command of the menu an access key of its own: the first
// letter or digit of its caption that no command above it has taken.
void AssignAccessKeys(QMenu* menu) {
  QString taken;
  for (QAction* item : menu->actions()) {
    const QAction* source = TActionList::LinkedAction(item);
    if (source == nullptr || item->isSeparator() || !item->isVisible()) continue;
    // Read from the action, not the item, so markers from an earlier pass never pile up. Save,
    // Save As and Sort become &Save, S&ave As and S&ort.
    const QString caption = source->text();
    QString text;
    bool keyed = false;
    for (const QChar c : caption) {
      if (!keyed && c.isLetterOrNumber() && !taken.contains(c.toUpper())) {
        taken += c.toUpper();
        text += u'&';
        keyed = true;
      }
      text += c;
      if (c == u'&') text += u'&';  // a literal ampersand, not a key marker
    }
    if (item->text() != text) item->setText(text);
  }
}

// What a linked menu item shows of its action.
void CopyFromAction(QAction* item, const QAction* action) {
  item->setEnabled(action->isEnabled());
  // Must come before the keys are assigned: a hidden item gives up its letter to those below.
  item->setVisible(action->isVisible());
  item->setCheckable(action->isCheckable());
  item->setChecked(action->isChecked());
  item->setToolTip(action->toolTip());
  item->setStatusTip(action->statusTip());
  item->setShortcut(action->shortcut());
  item->setText(action->text());
  for (QObject* owner : item->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(owner)) AssignAccessKeys(menu);
  }
}

}  // namespace

TActionList::TActionList(QObject* owner) : QObject(owner) {}

QAction* TActionList::Add(const char* name, const char* caption) {
  auto* action = new QAction(QString::fromLatin1(caption), this);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

QAction* TActionList::AddLinkedItem(QMenu* menu, const char* name, QAction* action) {
  // The item must be in the menu before Link runs, or it would get no access key.
  QAction* item = menu->addAction(QString());
  item->setObjectName(QString::fromLatin1(name));
  ExecuteLinkedWhenChosen(item);
  Link(item, action);
  return item;
}

void TActionList::ExecuteLinkedWhenChosen(QAction* item) {
  // The link is looked up at each trigger, so relinking needs no new connection.
  QObject::connect(item, &QAction::triggered, item, [item] {
    if (QAction* linked = LinkedAction(item)) linked->trigger();
  });
}

void TActionList::Link(QAction* item, QAction* action) {
  QAction* const old = LinkedAction(item);
  if (old == action) {
    if (action) CopyFromAction(item, action);
    return;
  }
  // Without this, the old action's changes would still overwrite the item.
  if (old) QObject::disconnect(old, &QAction::changed, item, nullptr);
  item->setProperty(kLinkProperty, QVariant::fromValue<QObject*>(action));
  // An unlinked item keeps the caption and state last copied.
  if (!action) return;
  QObject::connect(action, &QAction::changed, item,
                   [item, action] { CopyFromAction(item, action); });
  CopyFromAction(item, action);
}

QAction* TActionList::LinkedAction(const QAction* item) {
  return item ? qobject_cast<QAction*>(item->property(kLinkProperty).value<QObject*>()) : nullptr;
}

}  // namespace vellumor
