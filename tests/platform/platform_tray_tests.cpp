// The notification-area icon with a real tray host (trayer) and window
// manager (openbox): the icon embedded, hiding to it and coming back.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QtTest/QTest>
#include <optional>
#include <stdexcept>

#include "platform/session/Desktop.h"
#include "platform/tray/TrayIcon.h"
#include "platform/window/ErrorBox.h"
#include "tests/platform/tray_test_support.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/WindowManager.h"

namespace vellumor {
namespace {

using testing::IconEmbeddedInTray;
using testing::Managed;
using testing::MinimiseByWindowManager;
using testing::RunTool;

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::DressAsMainWindow(window);
    tray.emplace(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    placed = window.geometry();
  }

  // The window manager has let the window go (its task-bar entry is gone).
  void ExpectHidden() {
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(tray->ApplicationVisible());
    EXPECT_EVENTUALLY(!Managed(window));
    EXPECT_TRUE(IconEmbeddedInTray());
  }
  void ExpectShownWhereItWas() {
    EXPECT_TRUE(tray->ApplicationVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EVENTUALLY(window.isActiveWindow());
    EXPECT_EVENTUALLY_EQ(window.geometry(), placed);
    EXPECT_TRUE(Managed(window));
  }

  QWidget window;
  std::optional<TrayIcon> tray;
  QRect placed;
};

TEST_F(TrayTest, IconIsEmbeddedInTheTrayHostWhileTheWindowIsShown) {
  EXPECT_TRUE(tray->Available());
  ASSERT_EVENTUALLY(IconEmbeddedInTray());
  EXPECT_TRUE(tray->ApplicationVisible());
  EXPECT_TRUE(tray->icon()->toolTip().isEmpty());
}

TEST_F(TrayTest, IconGoesWithTheTrayIconObject) {
  ASSERT_EVENTUALLY(IconEmbeddedInTray());
  tray.reset();
  EXPECT_EVENTUALLY(!IconEmbeddedInTray());
}

TEST_F(TrayTest, HideAndShowKeepPlaceAndSize) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    tray->HideApplication();
    ExpectHidden();
    tray->ShowApplication();
    ExpectShownWhereItWas();
  }
}

TEST_F(TrayTest, HidingTwiceAndShowingTwiceIsHarmless) {
  tray->HideApplication();
  tray->HideApplication();
  ExpectHidden();
  tray->ShowApplication();
  tray->ShowApplication();
  ExpectShownWhereItWas();
}

TEST_F(TrayTest, TheMinimiseCommandHidesToTheTray) {
  MinimiseByWindowManager(window);
  ASSERT_EVENTUALLY(!window.isVisible());
  ExpectHidden();
  tray->ShowApplication();
  ExpectShownWhereItWas();
}

TEST_F(TrayTest, WithoutAutoHideTheWindowMinimisesNormally) {
  tray->SetAutoHide(false);
  MinimiseByWindowManager(window);
  ASSERT_EVENTUALLY(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(tray->ApplicationVisible());
  EXPECT_TRUE(Managed(window));
  tray->ShowApplication();
  ExpectShownWhereItWas();
}

TEST_F(TrayTest, OwnedWindowsHideWithTheMainWindowAndComeBack) {
  QDialog owned(&window);
  owned.setWindowTitle("exclusion list");
  owned.show();
  QWidget unrelated;
  unrelated.setWindowTitle("unrelated");
  unrelated.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owned));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&unrelated));

  tray->HideApplication();
  EXPECT_FALSE(owned.isVisible());
  EXPECT_TRUE(unrelated.isVisible());
  EXPECT_EVENTUALLY(!Managed(owned));

  tray->ShowApplication();
  EXPECT_TRUE(owned.isVisible());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EVENTUALLY(window.isActiveWindow());
}

TEST_F(TrayTest, OwnedWindowClosedBeforeHidingStaysClosed) {
  QDialog owned(&window);
  owned.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owned));
  owned.reject();
  tray->HideApplication();
  tray->ShowApplication();
  EXPECT_FALSE(owned.isVisible());
}

// The tray host may still lay its icons out after it has embedded ours; a
// click aimed at where the icon was goes past it. True once the icon's place
// has stayed the same for a fifth of a second.
bool IconAtRest(const TrayIcon& tray) {
  QRect last;
  int same = 0;
  return QTest::qWaitFor(
      [&] {
        const QRect now = tray.icon()->geometry();
        same = !now.isEmpty() && now == last ? same + 1 : 0;
        last = now;
        return same >= 20;  // the wait reads it about every ten milliseconds
      },
      VELLUMOR_WAIT_MS);
}

// Where the icon sits on the screen, for xdotool.
QStringList IconCentre(const TrayIcon& tray) {
  const QPoint c = tray.icon()->geometry().center();
  return {"mousemove", QString::number(c.x()), QString::number(c.y())};
}

// No two clicks make a double click while it lives: the shortest interval
// there is, instead of waiting out a short one after the last click. Then a
// short one again, so that the first click of the next test, on a new icon
// at the same place, does not pair with this test's last.
class SingleClicksOnly {
 public:
  SingleClicksOnly() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(1); }
  ~SingleClicksOnly() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(100); }
};

TEST_F(TrayTest, DoubleClickOnTheIconIsReported) {
  int dbl = 0;
  QObject::connect(&*tray, &TrayIcon::dblClick, [&] { ++dbl; });
  ASSERT_EVENTUALLY(IconEmbeddedInTray());
  ASSERT_FALSE(tray->icon()->geometry().isEmpty());
  ASSERT_TRUE(IconAtRest(*tray));
  RunTool("xdotool", IconCentre(*tray) << "click"
                                       << "--repeat"
                                       << "2"
                                       << "--delay"
                                       << "60"
                                       << "1");
  EXPECT_EVENTUALLY_EQ(dbl, 1);
  // A single click does nothing: with no interval to pair it within, the
  // click stands alone.
  const SingleClicksOnly alone;
  RunTool("xdotool", IconCentre(*tray) << "click"
                                       << "1");
  DeliverPendingEvents();
  EXPECT_EQ(dbl, 1);
}

// The icon reports a double click of any button itself: the left one's comes
// from the platform, the right one's is paired from the press that opened the
// menu and the next. Neither chooses a command of the menu or leaves it open.
TEST_F(TrayTest, ADoubleClickOfEitherButtonIsReportedAndChoosesNothing) {
  QMenu menu;
  int chosen = 0;
  QObject::connect(menu.addAction("Minimise To Tray"), &QAction::triggered, [&] { ++chosen; });
  tray->SetPopupMenu(&menu);
  int dbl = 0;
  QObject::connect(&*tray, &TrayIcon::dblClick, [&] { ++dbl; });
  ASSERT_EVENTUALLY(IconEmbeddedInTray());
  ASSERT_TRUE(IconAtRest(*tray));
  for (const char* button : {"1", "3"}) {
    SCOPED_TRACE(button);
    const int before = dbl;
    RunTool("xdotool", IconCentre(*tray) << "click"
                                         << "--repeat"
                                         << "2"
                                         << "--delay"
                                         << "60" << button);
    EXPECT_EVENTUALLY_EQ(dbl, before + 1);
    EXPECT_EVENTUALLY(!menu.isVisible());
    EXPECT_EQ(chosen, 0);
  }
  // A single right click opens the menu and is no double click.
  const SingleClicksOnly alone;
  RunTool("xdotool", IconCentre(*tray) << "click"
                                       << "3");
  ASSERT_EVENTUALLY(menu.isVisible());
  DeliverPendingEvents();
  EXPECT_EQ(dbl, 2);
  menu.close();
}

TEST_F(TrayTest, MenuHookRunsBeforeTheMenuOpens) {
  QMenu menu;
  QAction* item = menu.addAction("Minimise To Tray");
  tray->SetPopupMenu(&menu);
  int hooks = 0;
  bool openAlready = true;
  QObject::connect(&*tray, &TrayIcon::menuAboutToShow, [&] {
    ++hooks;
    openAlready = menu.isVisible();
    item->setText("Restore Program");
  });
  ASSERT_EVENTUALLY(IconEmbeddedInTray());
  ASSERT_TRUE(IconAtRest(*tray));
  RunTool("xdotool", IconCentre(*tray) << "click"
                                       << "3");
  ASSERT_EVENTUALLY(menu.isVisible());
  EXPECT_EQ(hooks, 1);
  EXPECT_FALSE(openAlready);
  EXPECT_EQ(menu.actions().front()->text(), "Restore Program");
  menu.close();
}

TEST_F(TrayTest, ErrorsOfTheHandlersGoToTheErrorBox) {
  std::optional<testing::ErrorBoxRecorder> errors(std::in_place);
  QObject::connect(&*tray, &TrayIcon::dblClick, [] { throw std::runtime_error("double"); });
  emit tray->icon()->activated(QSystemTrayIcon::DoubleClick);
  const QStringList messages = errors->Messages();
  errors.reset();
  EXPECT_EQ(messages, QStringList{"double."});
}

TEST(OpenUrl, GoesThroughTheReplaceableOpener) {
  QStringList opened;
  SetUrlOpener([&](const QString& url) { opened << url; });
  OpenUrl("mailto:someone@example.org?subject=Vellumor");
  SetUrlOpener({});
  EXPECT_EQ(opened, QStringList{"mailto:someone@example.org?subject=Vellumor"});
}

}  // namespace
}  // namespace vellumor
