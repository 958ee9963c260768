// Notification-area icon, window commands and links of the main window.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/session/Autostart.h"
#include "platform/tray/TrayIcon.h"
#include "platform/window/ErrorBox.h"
#include "platform/window/WindowSystem.h"
#include "ui/ActionList.h"
#include "ui/Handlers.h"
#include "ui/Unit1.h"

namespace vellumor {

namespace {

// The autostart entry is named as the application's desktop entry.
std::string AutostartName() {
  const QString name = QGuiApplication::desktopFileName();
  return (name.isEmpty() ? QStringLiteral("Vellumor") : name).toStdString();
}

}  // namespace

void TForm1::ConnectTrayHandlers() {
  const QString noKeepOnTop = KeepOnTopUnavailableReason();
  if (!noKeepOnTop.isEmpty()) {
    // Said where it matters, once: the box that would do nothing.
    cbOnTop->setEnabled(false);
    cbOnTop->setToolTip(noKeepOnTop);
  }
  ConnectHandler(this, cbOnTop, &QCheckBox::toggled, &TForm1::cbOnTopClick);
  ConnectHandler(this, JvTrayIcon1, &TrayIcon::dblClick, &TForm1::JvTrayIcon1DblClick);
  ConnectHandler(this, JvTrayIcon1, &TrayIcon::menuAboutToShow, &TForm1::MinMaxMenuPopup,
                 MinMaxMenu);
  connect(JvTrayIcon1, &TrayIcon::availableChanged, this,
          [this](bool available) { actMinimise->setEnabled(available); });
  ConnectHandler(this, actMinimise, &QAction::triggered, &TForm1::actMinimiseExecute);
  ConnectHandler(this, actMaximise, &QAction::triggered, &TForm1::actMaximiseExecute);
  ConnectHandler(this, actExit, &QAction::triggered, &TForm1::actExitExecute);
  ConnectHandler(this, actStartAtLogin, &QAction::triggered, &TForm1::actStartAtLoginExecute);
  actStartAtLogin->setChecked(AutostartEnabled(AutostartName()));
  ConnectHandler(this, actGlobalShortcuts, &QAction::triggered, &TForm1::actGlobalShortcutsExecute);
}

// ---- Handlers ------------------------------------------------------------

void TForm1::cbOnTopClick(QObject*) { SetStaysOnTop(*this, cbOnTop->isChecked()); }

void TForm1::JvTrayIcon1DblClick(QObject*) {
  if (JvTrayIcon1->ApplicationVisible()) {
    actMinimise->trigger();
  } else {
    actMaximise->trigger();
  }
}

void TForm1::MinMaxMenuPopup(QObject*) {
  TActionList::Link(Minimise1, JvTrayIcon1->ApplicationVisible() ? actMinimise : actMaximise);
  actStartAtLogin->setChecked(AutostartEnabled(AutostartName()));
  TActionList::Link(StartAtLogin1, actStartAtLogin);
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

// The action's check has changed already: the entry follows it, or the check
// goes back to what the file says.
void TForm1::actStartAtLoginExecute(QObject*) {
  const std::filesystem::path program =
      QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
  const auto problem = SetAutostart(AutostartName(), program, actStartAtLogin->isChecked());
  actStartAtLogin->setChecked(AutostartEnabled(AutostartName()));
  if (problem) throw std::runtime_error("Start at Login: " + *problem);
}

}  // namespace vellumor
