// The notification-area icon in a session with no tray host at first: the
// program must stay reachable, and the icon must appear once a host starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <QEvent>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QtTest/QTest>

#include "platform/tray/TrayIcon.h"
#include "tests/platform/tray_test_support.h"
#include "tests/support/QtWait.h"
#include "tests/support/WindowManager.h"

namespace vellumor {
namespace {

using testing::IconEmbeddedInTray;
using testing::Managed;
using testing::MinimiseByWindowManager;
using testing::RunTool;

class NoTrayHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::DressAsMainWindow(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  void TearDown() override {
    if (trayer.state() != QProcess::NotRunning) {
      trayer.terminate();
      trayer.waitForFinished(5000);
    }
  }
  void StartTrayHost() {
    trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                            "--height", "24", "--SetDockType", "true"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
  }

  QWidget window;
  TrayIcon tray{&window};
  QProcess trayer;
};

TEST_F(NoTrayHostTest, MinimiseMinimisesNormallyWhenThereIsNoNotificationArea) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_FALSE(tray.Available());
  MinimiseByWindowManager(window);
  ASSERT_EVENTUALLY(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(tray.ApplicationVisible());
  EXPECT_TRUE(Managed(window));  // still on the task bar
  tray.ShowApplication();
  EXPECT_EVENTUALLY(tray.ApplicationVisible());
}

TEST_F(NoTrayHostTest, IconAppearsWhenATrayHostStartsAndTheWindowComesBackWhenItGoes) {
  ASSERT_FALSE(tray.Available());
  std::vector<bool> changes;
  QObject::connect(&tray, &TrayIcon::availableChanged, [&](bool on) { changes.push_back(on); });

  StartTrayHost();
  ASSERT_EVENTUALLY(tray.Available());
  EXPECT_EVENTUALLY(IconEmbeddedInTray());
  EXPECT_EVENTUALLY_EQ(changes, std::vector<bool>{true});

  // Now hiding is possible; and if the tray host quits while hidden, the
  // window comes back instead of leaving the program unreachable.
  tray.HideApplication();
  EXPECT_FALSE(window.isVisible());
  trayer.terminate();
  ASSERT_TRUE(trayer.waitForFinished(5000));
  EXPECT_EVENTUALLY(!tray.Available());
  EXPECT_EVENTUALLY(window.isVisible());
  EXPECT_TRUE(tray.ApplicationVisible());
  EXPECT_EVENTUALLY_EQ(changes, (std::vector<bool>{true, false}));
}

// Counts the timer events the whole program receives: an idle program that
// waits for the X server's reports needs none.
class TimerEventCount : public QObject {
 public:
  TimerEventCount() { QCoreApplication::instance()->installEventFilter(this); }
  ~TimerEventCount() override { QCoreApplication::instance()->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Timer) ++count;
    return QObject::eventFilter(watched, e);
  }
};

TEST_F(NoTrayHostTest, AHostKilledOutrightIsNoticedWithoutAnyTimerWhileIdle) {
  std::vector<bool> changes;
  QObject::connect(&tray, &TrayIcon::availableChanged, [&](bool on) { changes.push_back(on); });
  {
    // Waiting for a host to come: no timer runs.
    DeliverPendingEvents();
    TimerEventCount timers;
    QTest::qWait(1500);
    EXPECT_EQ(timers.count, 0);
  }
  StartTrayHost();
  ASSERT_EVENTUALLY(tray.Available());
  EXPECT_EVENTUALLY(IconEmbeddedInTray());
  tray.HideApplication();
  ASSERT_FALSE(window.isVisible());
  // Idle from here: the window manager has let the window go, Qt has given
  // up the focus after its own short delay (a timer of its own), and what
  // the window manager and the host said meanwhile has been handled.
  ASSERT_EVENTUALLY(!Managed(window));
  ASSERT_EVENTUALLY(QGuiApplication::focusWindow() == nullptr);
  DeliverPendingEvents();
  {
    // Hidden in the notification area and idle: no timer runs either.
    TimerEventCount timers;
    QTest::qWait(1500);
    EXPECT_EQ(timers.count, 0);
  }
  // The host dies without a word: its selection goes with its connection.
  ASSERT_EQ(::kill(static_cast<pid_t>(trayer.processId()), SIGKILL), 0);
  ASSERT_TRUE(trayer.waitForFinished(5000));
  EXPECT_EVENTUALLY(!tray.Available());
  EXPECT_EVENTUALLY(window.isVisible());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace vellumor
