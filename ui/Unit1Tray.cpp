// Notification-area icon, window commands and links of the main window.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QVariant>
#include <QWindow>
#include <functional>
#include <utility>

#include "platform/ErrorBox.h"
#include "platform/TrayIcon.h"
#include "ui/Unit1.h"

namespace vellumor {
namespace {

constexpr const char* kLinkProperty = "LinkedAction";

// Gives every shown command of the menu an access key of its own: the first
// letter or digit of its caption that no command above it has taken.
void AssignAccessKeys(QMenu* menu) {
  QString taken;
  for (QAction* item : menu->actions()) {
    const QAction* source = TForm1::LinkedAction(item);
    if (source == nullptr || item->isSeparator() || !item->isVisible()) continue;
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

// Links a menu item to an action: the item follows the action's caption and
// state from now on, and choosing the item executes the action.
void LinkItem(QAction* item, QAction* action) {
  QAction* const old = TForm1::LinkedAction(item);
  if (old == action) {
    if (action) CopyFromAction(item, action);
    return;
  }
  if (old) QObject::disconnect(old, &QAction::changed, item, nullptr);
  item->setProperty(kLinkProperty, QVariant::fromValue<QObject*>(action));
  if (!action) return;
  QObject::connect(action, &QAction::changed, item,
                   [item, action] { CopyFromAction(item, action); });
  CopyFromAction(item, action);
}

// X11 reports a double click on the icon for the left button only. A right
// press opens the menu at once, at the pointer, and the second press of a
// right double click goes to the menu: with the menu below the pointer it
// would choose the first command; with the menu above, or when it comes
// before the menu has grabbed the pointer, it closes the menu. Such a second
// press is taken for the double click it is.
class RightDoubleClick : public QObject {
 public:
  RightDoubleClick(QMenu* menu, std::function<void()> onDoubleClick)
      : QObject(menu), menu_(menu), onDoubleClick_(std::move(onDoubleClick)) {
    menu->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != menu_) return false;
    switch (event->type()) {
      case QEvent::Show:
        swallowRelease_ = false;
        if (QGuiApplication::mouseButtons() & Qt::RightButton) {
          opened_.start();
          openedAt_ = QCursor::pos();
        } else {
          opened_.invalidate();
        }
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QStyleHints* hints = QGuiApplication::styleHints();
        const bool second = opened_.isValid() && press->button() == Qt::RightButton &&
                            !opened_.hasExpired(hints->mouseDoubleClickInterval()) &&
                            (press->globalPosition().toPoint() - openedAt_).manhattanLength() <=
                                hints->mouseDoubleClickDistance();
        opened_.invalidate();
        if (!second) break;
        swallowRelease_ = true;
        menu_->close();
        onDoubleClick_();
        return true;
      }
      case QEvent::Hide:
        // Closed by a press the menu did not get to see as such.
        if (opened_.isValid() &&
            !opened_.hasExpired(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
            (QGuiApplication::mouseButtons() & Qt::RightButton)) {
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

 private:
  QMenu* menu_;
  std::function<void()> onDoubleClick_;
  QElapsedTimer opened_;
  QPoint openedAt_;
  bool swallowRelease_ = false;
};

}  // namespace

QAction* TForm1::LinkedAction(const QAction* item) {
  return item ? qobject_cast<QAction*>(item->property(kLinkProperty).value<QObject*>()) : nullptr;
}

void TForm1::CreateTrayComponents() {
  ActionList1 = new QObject(this);
  ActionList1->setObjectName(QStringLiteral("ActionList1"));
  const auto action = [this](const char* name, const char* caption) {
    auto* a = new QAction(QString::fromLatin1(caption), ActionList1);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  actMinimise = action("actMinimise", "Minimise To Tray");
  actMaximise = action("actMaximise", "Restore Program");
  actExit = action("actExit", "Exit Program");

  MinMaxMenu = new QMenu(this);
  MinMaxMenu->setObjectName(QStringLiteral("MinMaxMenu"));
  N1 = MinMaxMenu->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  // A separator standing before the first command would show as a rule at the
  // top of the menu; the item is kept, but never shows.
  N1->setVisible(false);
  Minimise1 = MinMaxMenu->addAction(QString());
  Minimise1->setObjectName(QStringLiteral("Minimise1"));
  Exit1 = MinMaxMenu->addAction(QString());
  Exit1->setObjectName(QStringLiteral("Exit1"));
  for (QAction* item : {Minimise1, Exit1}) {
    connect(item, &QAction::triggered, this, [item] {
      if (QAction* linked = LinkedAction(item)) linked->trigger();
    });
  }
  LinkItem(Minimise1, actMinimise);
  LinkItem(Exit1, actExit);

  // Present from here to the end of the run, also while the window is shown;
  // FormCreate gives it the application's icon.
  JvTrayIcon1 = new TrayIcon(this, this);
  JvTrayIcon1->setObjectName(QStringLiteral("JvTrayIcon1"));
  JvTrayIcon1->SetPopupMenu(MinMaxMenu);
  new RightDoubleClick(MinMaxMenu, [this] { emit JvTrayIcon1->dblClick(); });
  // With no notification area, hiding would leave no way back to the window.
  actMinimise->setEnabled(JvTrayIcon1->Available());
}

void TForm1::ConnectTrayHandlers() {
  connect(cbOnTop, &QCheckBox::toggled, this, [this] { Guarded([&] { cbOnTopClick(cbOnTop); }); });
  connect(JvTrayIcon1, &TrayIcon::dblClick, this,
          [this] { Guarded([&] { JvTrayIcon1DblClick(JvTrayIcon1); }); });
  connect(JvTrayIcon1, &TrayIcon::menuAboutToShow, this,
          [this] { Guarded([&] { MinMaxMenuPopup(MinMaxMenu); }); });
  connect(JvTrayIcon1, &TrayIcon::availableChanged, this,
          [this](bool available) { actMinimise->setEnabled(available); });
  connect(actMinimise, &QAction::triggered, this,
          [this] { Guarded([&] { actMinimiseExecute(actMinimise); }); });
  connect(actMaximise, &QAction::triggered, this,
          [this] { Guarded([&] { actMaximiseExecute(actMaximise); }); });
  connect(actExit, &QAction::triggered, this,
          [this] { Guarded([&] { actExitExecute(actExit); }); });
}

// ---- Handlers ------------------------------------------------------------

void TForm1::cbOnTopClick(QObject*) {
  const bool above = cbOnTop->isChecked();
  // QWidget::setWindowFlag would re-create the native window, which hides it;
  // the window handle's flag only changes the window manager's stacking state.
  if (QWindow* native = windowHandle()) {
    native->setFlag(Qt::WindowStaysOnTopHint, above);
  } else {
    setWindowFlag(Qt::WindowStaysOnTopHint, above);
  }
}

void TForm1::JvTrayIcon1DblClick(QObject*) {
  if (JvTrayIcon1->ApplicationVisible()) {
    actMinimise->trigger();
  } else {
    actMaximise->trigger();
  }
}

void TForm1::MinMaxMenuPopup(QObject*) {
  LinkItem(Minimise1, JvTrayIcon1->ApplicationVisible() ? actMinimise : actMaximise);
}

void TForm1::actMinimiseExecute(QObject*) {
  // Without a notification area the icon could not bring the window back.
  if (!JvTrayIcon1->Available()) {
    showMinimized();
    return;
  }
  JvTrayIcon1->HideApplication();
}

void TForm1::actMaximiseExecute(QObject*) { JvTrayIcon1->ShowApplication(); }

// The close button's way out: the close query, OnClose, then the end. Qt
// ends the program when the last visible window closes; hidden to the
// notification area the window is not visible, so the end is asked for here.
void TForm1::actExitExecute(QObject*) {
  const bool wasVisible = isVisible();
  if (close() && !wasVisible && QGuiApplication::quitOnLastWindowClosed()) QCoreApplication::quit();
}

}  // namespace vellumor
