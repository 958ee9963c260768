#include "ui/TrayMenu.h"

#include <QAction>
#include <QMenu>

#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/tray/TrayIcon.h"
#include "ui/ActionList.h"
#include "ui/Controls.h"
#include "ui/Unit1.h"

namespace vellumor {

void CreateTrayComponents(TForm1& form) {
  form.ActionList1 = Named<TActionList>("ActionList1", &form);
  form.actMinimise = form.ActionList1->Add("actMinimise", "Minimise To Tray");
  form.actMaximise = form.ActionList1->Add("actMaximise", "Restore Program");
  form.actExit = form.ActionList1->Add("actExit", "Exit Program");
  // Ticked while the session's autostart entry exists; the menu's opening
  // looks again, as the entry may come and go from outside.
  form.actStartAtLogin = form.ActionList1->Add("actStartAtLogin", "Start at Login");
  form.actStartAtLogin->setCheckable(true);
  form.actGlobalShortcuts = form.ActionList1->Add("actGlobalShortcuts", "Global Shortcuts");

  QMenu* MinMaxMenu = form.MinMaxMenu = Named<QMenu>("MinMaxMenu", &form);
  form.N1 = MinMaxMenu->addSeparator();
  form.N1->setObjectName(QStringLiteral("N1"));
  // A separator standing before the first command would show as a rule at the
  // top of the menu; the item is kept, but never shows.
  form.N1->setVisible(false);
  form.Minimise1 = TActionList::AddLinkedItem(MinMaxMenu, "Minimise1", form.actMinimise);
  form.StartAtLogin1 =
      TActionList::AddLinkedItem(MinMaxMenu, "StartAtLogin1", form.actStartAtLogin);
  // Only where the build has global shortcuts: on Windows the menu has no
  // such item (GlobalShortcuts1 stays null).
  if (GlobalShortcutsOffered())
    form.GlobalShortcuts1 =
        TActionList::AddLinkedItem(MinMaxMenu, "GlobalShortcuts1", form.actGlobalShortcuts);
  form.Exit1 = TActionList::AddLinkedItem(MinMaxMenu, "Exit1", form.actExit);

  // Present from here to the end of the run, also while the window is shown;
  // FormCreate gives it the application's icon.
  form.JvTrayIcon1 = Named<TrayIcon>("JvTrayIcon1", &form, &form);
  // The icon reports a double click of any button, also the one that opens
  // the menu.
  form.JvTrayIcon1->SetPopupMenu(MinMaxMenu);
  // With no notification area, hiding would leave no way back to the window.
  form.actMinimise->setEnabled(form.JvTrayIcon1->Available());
}

}  // namespace vellumor
