// The main window in a session with no notification area at first: minimise
// must leave the window reachable, and a tray host started later brings the
// icon and hiding to it, also when it is started anew. The host started
// here sits at the bottom edge, so the icon's menu opens above the pointer.

#include <QProcess>

#include "tests/ui/unit1_tray_support.h"

namespace vellumor::testing {
namespace {

class NoTrayHostTest : public TrayWindowTest {
 protected:
  void TearDown() override {
    if (trayer.state() != QProcess::NotRunning) {
      trayer.terminate();
      trayer.waitForFinished(5000);
    }
    TrayWindowTest::TearDown();
  }
  void StartTrayHost() {
    trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                            "--height", "24", "--SetDockType", "true"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
  }
  QProcess trayer;
};

TEST_F(NoTrayHostTest, MinimiseMinimisesAndHidingIsNotOffered) {
  StartCounted();
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  emit form->MinMaxMenu->aboutToShow();
  EXPECT_FALSE(form->actMinimise->isEnabled());
  EXPECT_FALSE(form->Minimise1->isEnabled());

  // Neither the action (disabled) nor a stray double-click report hides.
  form->actMinimise->trigger();
  emit form->JvTrayIcon1->dblClick();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Tray().ApplicationVisible());

  std::vector<MinimiseWay> ways = WindowManagerMinimiseWays();
  ways.push_back(
      {"the minimise handler itself", [](TForm1& f) { f.actMinimiseExecute(f.actMinimise); }});
  for (const MinimiseWay& way : ways) {
    SCOPED_TRACE(way.how);
    way.minimise(*form);
    ASSERT_EVENTUALLY(form->isMinimized());
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(Managed(*form)) << "no task-bar entry left";
    form->actMaximise->trigger();
    EXPECT_EVENTUALLY(Tray().ApplicationVisible());
    EXPECT_EVENTUALLY_EQ(form->geometry(), placed);
  }
}

TEST_F(NoTrayHostTest, ATrayHostStartedLaterBringsTheIconAndHiding) {
  StartCounted();
  ASSERT_FALSE(Tray().Available());
  StartTrayHost();
  ASSERT_EVENTUALLY(Tray().Available());
  EXPECT_EVENTUALLY(IconEmbeddedInTray());
  EXPECT_EVENTUALLY(form->actMinimise->isEnabled());

  form->showMinimized();
  ASSERT_EVENTUALLY(!form->isVisible());
  ExpectHidden();
  form->actMaximise->trigger();
  ExpectShownWhereItWas();

  // With the menu opening above the pointer, a right double click toggles as
  // it does with the menu below.
  for (const bool hide : {true, false}) {
    SCOPED_TRACE(hide);
    DoubleClickIcon(Tray(), "3");
    ASSERT_EVENTUALLY_EQ(form->isVisible(), !hide);
    EXPECT_FALSE(form->MinMaxMenu->isVisible());
    // The next double click's first press opens the menu; until the program
    // knows it has let the focus go, that menu closes again as it goes
    // inactive, and the second press opens it anew instead of showing.
    if (hide) ExpectHidden();
  }

  // The tray host goes while the window is hidden: the window comes back.
  form->actMinimise->trigger();
  ASSERT_FALSE(form->isVisible());
  trayer.terminate();
  ASSERT_TRUE(trayer.waitForFinished(5000));
  EXPECT_EVENTUALLY(form->isVisible());
  EXPECT_EVENTUALLY(!form->actMinimise->isEnabled());
  EXPECT_TRUE(Tray().ApplicationVisible());

  // A notification area started anew takes the icon again.
  StartTrayHost();
  EXPECT_EVENTUALLY(IconEmbeddedInTray());
  EXPECT_EVENTUALLY(form->actMinimise->isEnabled());
}

}  // namespace
}  // namespace vellumor::testing
