// The notification-area icon of the main window and its menu, with trayer as
// the notification area: the icon embedded from the window's creation on,
// the menu's items while shown and while hidden, the real menu opened from
// the icon, and the double click.

#include <QDir>
#include <QFile>
#include <QStyleHints>
#include <QTemporaryDir>

#include "tests/ui/unit1_tray_support.h"

namespace vellumor::testing {
namespace {

using TrayMenuTest = TrayWindowTest;

TEST_F(TrayMenuTest, TheIconIsThereFromCreationToTheEndWithTheProgramsPicture) {
  Create(clipboard);
  ASSERT_NE(form->JvTrayIcon1, nullptr);
  EXPECT_EVENTUALLY(IconEmbeddedInTray());  // before the window is shown
  EXPECT_EQ(Tray().icon()->icon().cacheKey(), form->windowIcon().cacheKey());
  EXPECT_TRUE(Tray().icon()->toolTip().isEmpty());
  Show();
  EXPECT_TRUE(Tray().ApplicationVisible());
  EXPECT_TRUE(IconEmbeddedInTray()) << "the icon also shows while the window does";
  Destroy();
  EXPECT_EVENTUALLY(!IconEmbeddedInTray());
}

TEST_F(TrayMenuTest, TheMenuOffersWhatTheWindowsStateAllows) {
  StartCounted();
  const struct {
    const char* state;
    std::function<void()> enter;
    QAction* linked;
    QStringList shown;
  } states[] = {
      {"shown",
       [] {},
       form->actMinimise,
       {"&Minimise To Tray", "&Start at Login", "&Global Shortcuts", "&Exit Program"}},
      {"hidden",
       [this] { form->actMinimise->trigger(); },
       form->actMaximise,
       {"&Restore Program", "&Start at Login", "&Global Shortcuts", "&Exit Program"}},
      {"shown again",
       [this] { form->actMaximise->trigger(); },
       form->actMinimise,
       {"&Minimise To Tray", "&Start at Login", "&Global Shortcuts", "&Exit Program"}},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.state);
    s.enter();
    emit form->MinMaxMenu->aboutToShow();
    EXPECT_EQ(TActionList::LinkedAction(form->Minimise1), s.linked);
    EXPECT_EQ(ShownItems(*form->MinMaxMenu), s.shown);
    EXPECT_TRUE(form->Minimise1->isEnabled());
  }
  // The actions keep their plain captions; the keys belong to the menu.
  EXPECT_EQ(form->actMinimise->text(), "Minimise To Tray");
  EXPECT_EQ(form->actMaximise->text(), "Restore Program");
  EXPECT_EQ(form->actExit->text(), "Exit Program");
  EXPECT_EQ(TActionList::LinkedAction(form->Exit1), form->actExit);
  EXPECT_EQ(TActionList::LinkedAction(form->StartAtLogin1), form->actStartAtLogin);
  EXPECT_TRUE(form->N1->isSeparator());
}

// "Start at Login" writes the session's autostart entry, valid for the
// desktop, starting this program by its absolute path, hidden; unticked, the
// entry goes. The tick shows whether the entry is there, also when it came
// or went from outside.
TEST_F(TrayMenuTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  const QByteArray before = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  const QString appId = QGuiApplication::desktopFileName();
  QGuiApplication::setDesktopFileName(QStringLiteral("example.vellumor.Vellumor"));
  StartCounted();
  const QString entry =
      config.filePath(QStringLiteral("autostart/") + QGuiApplication::desktopFileName() +
                      QStringLiteral(".desktop"));
  EXPECT_FALSE(form->actStartAtLogin->isChecked());

  form->StartAtLogin1->trigger();
  ASSERT_TRUE(QFile::exists(entry));
  EXPECT_TRUE(form->actStartAtLogin->isChecked());
  const ToolResult valid = RunTool(QStringLiteral("desktop-file-validate"), {entry});
  EXPECT_EQ(valid.exitCode, 0) << valid.out.toStdString();
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + QCoreApplication::applicationFilePath() +
                            QStringLiteral("\" --hidden\n")))
      << text.toStdString();
  emit form->MinMaxMenu->aboutToShow();
  EXPECT_TRUE(form->StartAtLogin1->isChecked());

  form->StartAtLogin1->trigger();
  EXPECT_FALSE(QFile::exists(entry));
  EXPECT_FALSE(form->actStartAtLogin->isChecked());

  // From outside: the menu's next opening shows it.
  QDir().mkpath(config.filePath(QStringLiteral("autostart")));
  QFile outside(entry);
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.close();
  emit form->MinMaxMenu->aboutToShow();
  EXPECT_TRUE(form->StartAtLogin1->isChecked());
  QGuiApplication::setDesktopFileName(appId);
  if (before.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", before);
  }
}

// The real menu, opened by a right click on the icon and driven by its
// access keys: M hides the window, R brings it back, Escape closes the menu.
TEST_F(TrayMenuTest, TheMenuOpensFromTheIconAndItsKeysWork) {
  StartCounted();
  ASSERT_EVENTUALLY(IconEmbeddedInTray());
  QMenu& menu = *form->MinMaxMenu;
  const auto open = [&] { return OpenMenuFromIcon(Tray(), menu); };
  const auto key = [&](const char* name) {
    RunTool("xdotool", {"key", name});
    return QTest::qWaitFor([&] { return !menu.isVisible(); }, VELLUMOR_WAIT_MS);
  };

  ASSERT_TRUE(open());
  EXPECT_EQ(ShownItems(menu), (QStringList{"&Minimise To Tray", "&Start at Login",
                                           "&Global Shortcuts", "&Exit Program"}));
  // No rule above the first command.
  EXPECT_TRUE(menu.actionGeometry(form->N1).isEmpty());
  EXPECT_LT(menu.actionGeometry(form->Minimise1).top(), 8);
  ASSERT_TRUE(key("m"));
  ExpectHidden();

  ASSERT_TRUE(open());
  EXPECT_EQ(ShownItems(menu), (QStringList{"&Restore Program", "&Start at Login",
                                           "&Global Shortcuts", "&Exit Program"}));
  ASSERT_TRUE(key("r"));
  ExpectShownWhereItWas();

  ASSERT_TRUE(open());
  ASSERT_TRUE(key("Escape"));
  EXPECT_TRUE(Tray().ApplicationVisible());
}

// Left: reported by the platform. Right: the platform reports the first
// press only (it opens the menu), the second press reaches the menu. Middle:
// the platform reports one middle click and nothing for the second press.
TEST_F(TrayMenuTest, ADoubleClickOnTheIconTogglesWithAnyButton) {
  StartCounted();
  ASSERT_EVENTUALLY(IconEmbeddedInTray());
  for (const char* button : {"1", "3", "2"}) {
    SCOPED_TRACE(button);
    for (const bool hide : {true, false}) {
      DoubleClickIcon(Tray(), button);
      ASSERT_EVENTUALLY_EQ(form->isVisible(), !hide);
      EXPECT_FALSE(form->MinMaxMenu->isVisible());
      if (hide) {
        ExpectHidden();
      } else {
        ExpectShownWhereItWas();
      }
    }
  }
}

}  // namespace
}  // namespace vellumor::testing
