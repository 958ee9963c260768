// One program per user and settings file, with the real program: a second
// launch brings the first one's window back and ends at once without
// touching the settings file; a killed first one is no obstacle; another
// user runs a program of their own. Run twice: on a desktop with a
// notification area (the window can be hidden to it) and on one without
// (the window can be minimised).

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <csignal>
#include <cstring>
#include <vector>

#include "tests/ui/unit1_program_support.h"

namespace vellumor::testing {
namespace {

#ifdef VELLUMOR_PROGRAM

enum class FirstState { Shown, BehindAnotherWindow, HiddenToTray, Minimised };

struct StateCase {
  FirstState state;
  const char* name;
};

// The first one's window as the case wants it: shown, behind another
// program's window (other), hidden to the notification area or minimised.
void PutInState(FirstState state, const QString& main, QWidget& other) {
  other.setWindowTitle(QStringLiteral("Another program"));
  other.setGeometry(600, 300, 300, 200);
  switch (state) {
    case FirstState::Shown:
      break;
    case FirstState::BehindAnotherWindow: {
      other.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
      const QString id = QString::number(other.winId());
      Click(id, 50, 50);
      ASSERT_TRUE(Activate(id));
      break;
    }
    case FirstState::HiddenToTray:
    case FirstState::Minimised:
      // With a notification area the minimise command hides the program to
      // it; without one the window is minimised.
      Xdotool({QStringLiteral("windowminimize"), main});
      break;
  }
  if (state == FirstState::HiddenToTray) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleWindowsTitled(kMainTitle).isEmpty(); }, 10000));
  }
  if (state == FirstState::Minimised) {
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return NetWmState(main).contains("_NET_WM_STATE_HIDDEN"); }, 10000));
  }
}

class SecondLaunchTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(SecondLaunchTest, BringsTheFirstOnesWindowBackAndEndsAtOnceWithoutTouchingTheFile) {
  const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  if (GetParam().state == FirstState::HiddenToTray && !tray) GTEST_SKIP() << "no notification area";
  if (GetParam().state == FirstState::Minimised && tray) {
    GTEST_SKIP() << "with a notification area, minimising hides to it";
  }
  ProgramFolder folder;
  // What the first one writes is not the subject: it need not wait long.
  ProgramRun first(folder.Program(), {}, ShortWriteDelay());
  ASSERT_TRUE(first.Started());
  const QString main = first.MainWindow();
  ASSERT_FALSE(main.isEmpty()) << "no main window appeared";
  PlaceWindow(main, 120, 90, 500, 430);
  // Another program's window, which the user was in last.
  QWidget other;
  ASSERT_NO_FATAL_FAILURE(PutInState(GetParam().state, main, other));
  // Whatever the first one writes of this, it has written it by now.
  WaitUntilSettled(folder, main, kShortWriteDelayMs);
  const QByteArray before = folder.SettingsBytes();
  ASSERT_FALSE(before.isEmpty());

  FileWatch watch(folder.Path());
  QElapsedTimer took;
  took.start();
  ProgramRun second(folder.Program());
  ASSERT_TRUE(second.Started());
  EXPECT_TRUE(second.EndedNormallyWith(0, 2000)) << "the second launch did not end with status 0";
  EXPECT_LT(took.elapsed(), 2000);
  // Not read, not written.
  EXPECT_EQ(watch.Opens(), 0);
  EXPECT_EQ(watch.Renames(), 0);
  EXPECT_EQ(folder.SettingsBytes(), before);

  // One main window, the first one's, shown, not minimised, active.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return VisibleWindowsTitled(kMainTitle) == QStringList{main}; }, 5000))
      << VisibleWindowsTitled(kMainTitle).join(u' ').toStdString();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !NetWmState(main).contains("_NET_WM_STATE_HIDDEN"); }, 5000));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Xdotool({QStringLiteral("getactivewindow")}) == main; }, 5000))
      << "the first one's window is not active";
  EXPECT_TRUE(first.Running());

  // It is the same program as before: closing it ends it.
  RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), main});
  EXPECT_TRUE(first.EndedNormallyWith(0));
}

INSTANTIATE_TEST_SUITE_P(States, SecondLaunchTest,
                         ::testing::Values(StateCase{FirstState::Shown, "Shown"},
                                           StateCase{FirstState::BehindAnotherWindow,
                                                     "BehindAnotherWindow"},
                                           StateCase{FirstState::HiddenToTray, "HiddenToTray"},
                                           StateCase{FirstState::Minimised, "Minimised"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SingleProgramTest, AfterTheFirstWasKilledANewLaunchStartsNormally) {
  ProgramFolder folder;
  {
    ProgramRun first(folder.Program());
    ASSERT_TRUE(first.Started());
    ASSERT_FALSE(first.MainWindow().isEmpty());
    first.Signal(SIGKILL);
    ASSERT_TRUE(first.Ended(5000));
  }
  ProgramRun next(folder.Program());
  ASSERT_TRUE(next.Started());
  const QString main = next.MainWindow();
  ASSERT_FALSE(main.isEmpty()) << "the new launch did not start";
  // And it serves: a launch after it is a second one, and it goes on.
  ProgramRun second(folder.Program());
  ASSERT_TRUE(second.Started());
  EXPECT_TRUE(second.EndedNormallyWith(0, 2000));
  EXPECT_TRUE(PingAnswered(main.toUInt())) << "the new launch does not answer";
  EXPECT_TRUE(next.Running());
  RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), main});
  EXPECT_TRUE(next.EndedNormallyWith(0));
}

TEST(SingleProgramTest, AnotherCopyOfTheProgramIsAProgramOfItsOwn) {
  ProgramFolder one;
  ProgramFolder two;
  ProgramRun first(one.Program());
  ProgramRun other(two.Program());
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(other.Started());
  EXPECT_FALSE(first.MainWindow().isEmpty());
  EXPECT_FALSE(other.MainWindow().isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([] { return VisibleWindowsTitled(kMainTitle).size() == 2; }, 10000))
      << VisibleWindowsTitled(kMainTitle).join(u' ').toStdString();
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(other.Running());
}

TEST(SingleProgramTest, AnotherUserSharingTheCopyRunsAProgramOfTheirOwn) {
  TestUser user;
  if (!user.Valid()) GTEST_SKIP() << "needs root to make a second user";
  ProgramFolder folder;
  // Every user of one copy shares its file and its folder.
  ::chmod(QFile::encodeName(folder.Path()).constData(), 0777);
  ProgramRun mine(folder.Program());
  ASSERT_TRUE(mine.Started());
  const QString main = mine.MainWindow();
  ASSERT_FALSE(main.isEmpty());

  ProgramRun theirs(folder.Program(), user.Prefix());
  ASSERT_TRUE(theirs.Started());
  QStringList windows;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return (windows = VisibleWindowsTitled(kMainTitle)).size() == 2; }, 15000))
      << "the other user's program did not open a window of its own";
  EXPECT_TRUE(theirs.Running());
  for (const QString& w : windows)
    RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), w});
  EXPECT_TRUE(mine.EndedNormallyWith(0));
  EXPECT_TRUE(theirs.EndedNormallyWith(0));
}

// As with su, ssh or cron: no runtime folder. Another user has put a folder
// (or a link) where the temporary folder would hold the lock; the lock is
// in the user's home instead, and a second launch is still a second one.
TEST(SingleProgramTest, WithoutARuntimeFolderAFolderPlantedByAnotherUserDoesNotMakeTwoPrograms) {
  TestUser user;
  if (!user.Valid()) GTEST_SKIP() << "needs root to make a user and plant a folder in its way";
  const passwd* pw = ::getpwnam(user.Name().toUtf8().constData());
  ASSERT_NE(pw, nullptr);
  const QString planted =
      QDir::tempPath() + QStringLiteral("/vellumor-") + QString::number(pw->pw_uid);
  ASSERT_EQ(::mkdir(QFile::encodeName(planted).constData(), 0777), 0);
  ::chmod(QFile::encodeName(planted).constData(), 0777);
  ProgramFolder folder;
  ::chmod(QFile::encodeName(folder.Path()).constData(), 0755);
  QStringList prefix = user.Prefix();
  // runuser -u NAME -- env [here] HOME=...
  prefix.insert(5, QStringLiteral("XDG_RUNTIME_DIR"));
  prefix.insert(5, QStringLiteral("-u"));

  ProgramRun first(folder.Program(), prefix);
  ASSERT_TRUE(first.Started());
  QStringList windows;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (windows = VisibleWindowsTitled(kMainTitle)).size() == 1; }, 15000))
      << "the first launch opened no window";
  ProgramRun second(folder.Program(), prefix);
  ASSERT_TRUE(second.Started());
  EXPECT_TRUE(second.EndedNormallyWith(0, 5000)) << "the second launch runs beside the first";
  EXPECT_EQ(VisibleWindowsTitled(kMainTitle).size(), 1);
  EXPECT_TRUE(first.Running());
  RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), windows.front()});
  EXPECT_TRUE(first.EndedNormallyWith(0));
}

// A thousand connections to the first one's socket that never say a word:
// it drops them and answers the next launch.
TEST(SingleProgramTest, SilentConnectionsDoNotKeepASecondLaunchFromBeingAnswered) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  ProgramFolder folder;
  // The usual limit of a desktop session.
  ProgramRun first(folder.Program(), {QStringLiteral("prlimit"), QStringLiteral("--nofile=1024")},
                   env);
  ASSERT_TRUE(first.Started());
  ASSERT_FALSE(first.MainWindow().isEmpty());
  const QStringList sockets = QDir(runtime.path() + QStringLiteral("/vellumor"))
                                  .entryList({QStringLiteral("*.socket")}, QDir::System);
  ASSERT_EQ(sockets.size(), 1);
  const QByteArray path =
      QFile::encodeName(runtime.path() + QStringLiteral("/vellumor/") + sockets.front());

  // We need more than that.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> silent;
  int gotIn = 0;
  for (int i = 0; i < 1019; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // A full queue waits for the program to take one; not for ever.
    const timeval patience{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) ++gotIn;
    silent.push_back(fd);
  }
  EXPECT_GE(gotIn, 1000);
  ProgramRun second(folder.Program(), {}, env);
  ASSERT_TRUE(second.Started());
  EXPECT_TRUE(second.EndedNormallyWith(0, 10000)) << "the second launch was not answered";
  EXPECT_TRUE(first.Running());
  for (const int fd : silent) ::close(fd);
}

// No display to open the window on: one line that says which was tried,
// status 1, instead of Qt's abort.
TEST(StartWithoutADisplayTest, SaysWhichDisplayItTriedOrThatNoneIsSetAndEndsWithStatus1) {
  struct Case {
    const char* display;  // nullptr: not set
    const char* expected;
  };
  const Case cases[] = {
      {":987", "the X display \":987\" (DISPLAY) does not answer"},
      {nullptr, "no display is set (neither DISPLAY nor WAYLAND_DISPLAY)"},
  };
  ProgramFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (c.display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(folder.Program(), {});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromLatin1(c.expected))) << err.toStdString();
  }
}

#endif

}  // namespace
}  // namespace vellumor::testing
