// The platform's part in how the program ends and starts: the session's
// signals reach the event loop, and one program runs per user and settings
// file, with its lock and socket in a folder of the user's own.

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/session/SignalBridge.h"
#include "platform/session/SingleInstance.h"
#include "tests/support/QtWait.h"

namespace vellumor::testing {
namespace {

using std::chrono::milliseconds;

// ---- Signals ---------------------------------------------------------------

class SignalBridgeTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalBridgeTest, ASignalReachesTheLoopAndASecondOneEndsTheProcess) {
  const int signal = GetParam();
  {
    SignalBridge bridge;
    QSignalSpy requested(&bridge, &SignalBridge::endRequested);
    ASSERT_EQ(::raise(signal), 0);
    // Nothing happens inside the handler; the loop is told.
    EXPECT_TRUE(requested.isEmpty());
    ASSERT_EVENTUALLY(requested.count() == 1);
    EXPECT_EQ(requested.front().front().toInt(), signal);

    // Any of the three, once one has been taken, ends the process as its
    // default would.
    for (const int second : SignalBridge::kSignals) {
      EXPECT_EXIT(::raise(second), ::testing::KilledBySignal(second), "");
    }
  }
  // Gone with the bridge: the default again.
  EXPECT_EXIT(::raise(signal), ::testing::KilledBySignal(signal), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalBridgeTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM  ? "SIGTERM"
                                              : info.param == SIGINT ? "SIGINT"
                                                                     : "SIGHUP");
                         });

TEST(SignalBridgeEndingTest, OnceTheProgramIsEndingTheFirstSignalEndsItAtOnce) {
  SignalBridge bridge;
  QSignalSpy requested(&bridge, &SignalBridge::endRequested);
  bridge.SetEnding();
  EXPECT_EXIT(::raise(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
  DeliverPendingEvents();
  EXPECT_TRUE(requested.isEmpty());
}

// Ending at once waits for a write that has begun, whichever thread the
// signal reaches, and then ends the program as the signal's default does.
TEST(SignalBridgeEndingTest, ASignalDuringAHeldWriteWaitsUntilTheWriteIsWhole) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const int signal : SignalBridge::kSignals) {
    for (const bool otherThread : {false, true}) {
      SCOPED_TRACE(::testing::Message() << signal << (otherThread ? " to another thread" : ""));
      const QString file =
          folder.filePath(QStringLiteral("written-%1-%2").arg(signal).arg(otherThread));
      EXPECT_EXIT(
          {
            SignalBridge bridge;
            bridge.SetEnding();
            {
              const EndingHeld held;
              if (otherThread) {
                std::thread([signal] { ::raise(signal); }).join();
              } else {
                ::raise(signal);
              }
              QFile out(file);
              if (out.open(QIODevice::WriteOnly)) out.write("whole");
            }
            ::_exit(0);
          },
          ::testing::KilledBySignal(signal), "");
      QFile in(file);
      ASSERT_TRUE(in.open(QIODevice::ReadOnly));
      EXPECT_EQ(in.readAll(), QByteArray("whole"));
    }
  }
  // Before the program is ending a hold changes nothing: the loop is told.
  SignalBridge bridge;
  QSignalSpy requested(&bridge, &SignalBridge::endRequested);
  {
    const EndingHeld held;
    ASSERT_EQ(::raise(SIGTERM), 0);
  }
  ASSERT_EVENTUALLY(requested.count() == 1);
}

// ---- One program per user and settings file --------------------------------

mode_t ModeOf(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void LeaveDeadSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  ASSERT_LT(static_cast<size_t>(name.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    ASSERT_TRUE(programFolder.isValid());
    ASSERT_TRUE(home.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    ::chmod(QFile::encodeName(home.path()).constData(), 0700);
    saved = qgetenv("XDG_RUNTIME_DIR");
    hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    savedHome = qgetenv("HOME");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("HOME", QFile::encodeName(home.path()));
  }
  void TearDown() override {
    if (hadRuntime) {
      qputenv("XDG_RUNTIME_DIR", saved);
    } else {
      qunsetenv("XDG_RUNTIME_DIR");
    }
    qputenv("HOME", savedHome);
  }
  std::filesystem::path SettingsFile(const char* folder = "") const {
    const QString dir = QDir(programFolder.path()).filePath(QLatin1String(folder));
    QDir().mkpath(dir);
    return std::filesystem::path(QFile::encodeName(dir).toStdString()) / "Vellumor.xml";
  }

  QTemporaryDir runtime;
  QTemporaryDir programFolder;
  QTemporaryDir home;
  QByteArray saved;
  QByteArray savedHome;
  bool hadRuntime = false;
};

TEST_F(SingleInstanceTest, TheFirstServesTheSecondAsksItToShowAndTheirPlaceIsTheUsersAlone) {
  SingleInstance first(SettingsFile());
  ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
  QSignalSpy shows(&first, &SingleInstance::showRequested);

  const QString folder = runtime.path() + QStringLiteral("/vellumor");
  EXPECT_EQ(QFileInfo(first.LockFileName()).path(), folder);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(first.LockFileName()), 0600u);
  EXPECT_EQ(ModeOf(first.ServerName()) & 0777, 0600u);

  // The first answers from its event loop, which the blocking second one
  // holds up here: the request waits in the socket and the second ends.
  SingleInstance second(SettingsFile());
  EXPECT_EQ(second.Claim(milliseconds(300)), SingleInstance::Role::Second);
  EXPECT_EQ(second.LockFileName(), first.LockFileName());
  ASSERT_EVENTUALLY(shows.count() == 1);
}

TEST_F(SingleInstanceTest, TheSameFileByAnotherPathIsTheSameProgramAnotherFileIsAnother) {
  SingleInstance first(SettingsFile("copy"));
  ASSERT_EQ(first.Claim(), SingleInstance::Role::First);

  const QString link = QDir(programFolder.path()).filePath(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(QDir(programFolder.path()).filePath(QStringLiteral("copy")), link));
  SingleInstance throughLink(std::filesystem::path(QFile::encodeName(link).toStdString()) /
                             "Vellumor.xml");
  EXPECT_EQ(throughLink.LockFileName(), first.LockFileName());

  SingleInstance other(SettingsFile("other copy"));
  EXPECT_NE(other.LockFileName(), first.LockFileName());
  EXPECT_EQ(other.Claim(), SingleInstance::Role::First);
}

TEST_F(SingleInstanceTest, AnEndedFirstOnesLockAndSocketAreTakenOver) {
  QString socket;
  {
    SingleInstance first(SettingsFile());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    socket = first.ServerName();
  }
  // A killed program leaves its socket file behind, with nobody listening.
  LeaveDeadSocket(socket);
  ASSERT_TRUE(QFileInfo::exists(socket));
  SingleInstance next(SettingsFile());
  EXPECT_EQ(next.Claim(), SingleInstance::Role::First);
  QSignalSpy shows(&next, &SingleInstance::showRequested);
  QLocalSocket peer;
  peer.connectToServer(next.ServerName());
  ASSERT_TRUE(peer.waitForConnected(2000));
  peer.write(SingleInstance::kShowRequest);
  ASSERT_EVENTUALLY(peer.canReadLine() || (peer.waitForReadyRead(10), peer.canReadLine()));
  EXPECT_EQ(peer.readLine(), QByteArray(SingleInstance::kShownReply));
  EXPECT_EQ(shows.count(), 1);
}

TEST_F(SingleInstanceTest, PeersThatAreNotOneOfUsDoNotStopTheFirstFromAnswering) {
  SingleInstance first(SettingsFile());
  ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
  QSignalSpy shows(&first, &SingleInstance::showRequested);

  QLocalSocket silent;  // connects and says nothing
  silent.connectToServer(first.ServerName());
  ASSERT_TRUE(silent.waitForConnected(2000));
  QLocalSocket flood;  // an endless line
  flood.connectToServer(first.ServerName());
  ASSERT_TRUE(flood.waitForConnected(2000));
  flood.write(QByteArray(4096, 'x'));
  QLocalSocket wrong;  // another request
  wrong.connectToServer(first.ServerName());
  ASSERT_TRUE(wrong.waitForConnected(2000));
  wrong.write("quit\n");
  ASSERT_EVENTUALLY(flood.state() == QLocalSocket::UnconnectedState);
  EXPECT_TRUE(shows.isEmpty());
  // The wrong line was read before the request that follows it on the same
  // connection, which is answered.
  wrong.write(SingleInstance::kShowRequest);
  ASSERT_EVENTUALLY(wrong.canReadLine());
  EXPECT_EQ(wrong.readLine(), QByteArray(SingleInstance::kShownReply));
  EXPECT_EQ(shows.count(), 1);

  QLocalSocket real;
  real.connectToServer(first.ServerName());
  ASSERT_TRUE(real.waitForConnected(2000));
  real.write(SingleInstance::kShowRequest);
  ASSERT_EVENTUALLY(real.canReadLine());
  EXPECT_EQ(real.readLine(), QByteArray(SingleInstance::kShownReply));
  EXPECT_EQ(shows.count(), 2);
}

TEST_F(SingleInstanceTest, AnEndingFirstOneIsWaitedForAndThenTakenOver) {
  auto first = std::make_unique<SingleInstance>(SettingsFile());
  ASSERT_EQ(first->Claim(), SingleInstance::Role::First);
  // Still writing its file: no longer listening, still locked.
  first->StopServing();
  SingleInstance::Role role = SingleInstance::Role::Alone;
  // The first ends once the second has found the lock held (it opens the
  // lock file to try it) and so waits.
  const int tries = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(
      ::inotify_add_watch(tries, QFile::encodeName(first->LockFileName()).constData(), IN_OPEN), 0);
  std::thread ender([&first, tries] {
    pollfd fd{tries, POLLIN, 0};
    ::poll(&fd, 1, 10000);
    first.reset();
  });
  SingleInstance second(SettingsFile());
  role = second.Claim(milliseconds(3000));
  ender.join();
  ::close(tries);
  EXPECT_EQ(role, SingleInstance::Role::First);

  // A first one that never answers nor ends is reported.
  SingleInstance third(SettingsFile());
  second.StopServing();
  EXPECT_EQ(third.Claim(milliseconds(300)), SingleInstance::Role::Unanswered);
}

// As with su, ssh or cron: every launch of the user, with a runtime folder
// or without, finds the others through the home.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderOfTheUsersOwnTheHomesCacheServes) {
  const QString own = home.path() + QStringLiteral("/.cache/Vellumor");
  for (const char* runtimeCase : {"unset", "relative", "loose", "missing", "planted"}) {
    SCOPED_TRACE(runtimeCase);
    const std::string which = runtimeCase;
    if (which == "unset") qunsetenv("XDG_RUNTIME_DIR");
    if (which == "relative") qputenv("XDG_RUNTIME_DIR", "run");
    if (which == "loose") {
      ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
      qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    if (which == "missing") qputenv("XDG_RUNTIME_DIR", "/nonexistent/run");
    QTemporaryDir elsewhere;
    if (which == "planted") {
      // A link where our folder would be, to a folder elsewhere.
      ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
      qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
      ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + QStringLiteral("/vellumor")));
    }
    SingleInstance instance(SettingsFile());
    EXPECT_EQ(instance.Folder(), own);
    EXPECT_EQ(ModeOf(own), 0700u);
    EXPECT_EQ(instance.Claim(), SingleInstance::Role::First);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
  }
}

// What another user may put in the temporary folder under our name, where a
// user without a home of its own would keep the lock.
TEST_F(SingleInstanceTest, AFolderThatIsNotTheUsersOwnIsNeverUsedAndThenTheProgramMayNotRun) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: a home that is not ours, and a folder of another user";
  qunsetenv("XDG_RUNTIME_DIR");
  // A user without a home of its own (HOME elsewhere, and none for the
  // account): only the temporary folder is left.
  const uid_t victim = 65534;  // nobody, with /nonexistent as home
  const QString planted = QDir::tempPath() + QStringLiteral("/vellumor-") + QString::number(victim);
  for (const char* plantCase : {"folder", "link"}) {
    SCOPED_TRACE(plantCase);
    QDir(planted).removeRecursively();
    ::unlink(QFile::encodeName(planted).constData());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (std::string(plantCase) == "folder") {
        ::mkdir(QFile::encodeName(planted).constData(), 0777);
      } else {
        QTemporaryDir target;
        target.setAutoRemove(false);
        ::chmod(QFile::encodeName(target.path()).constData(), 0777);
        ::symlink(QFile::encodeName(target.path()).constData(),
                  QFile::encodeName(planted).constData());
      }
      ::setenv("HOME", "/nonexistent", 1);
      if (::setgid(victim) != 0 || ::setuid(victim) != 0) ::_exit(10);
      SingleInstance instance(std::filesystem::path("/nonexistent/Vellumor.xml"));
      ::_exit(instance.Claim() == SingleInstance::Role::NoPlace && instance.Folder().isEmpty() ? 0
                                                                                               : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a planted folder was used, or the program runs unguarded";
    QDir(planted).removeRecursively();
    ::unlink(QFile::encodeName(planted).constData());
  }
}

// Peers that keep a connection open without asking are dropped after the
// patience; beyond a few dozen at a time they are closed at once; another
// user is not answered. A launch after them is answered all the same.
TEST_F(SingleInstanceTest, SilentCrowdsAndOtherUsersDoNotKeepTheFirstFromAnswering) {
  SingleInstance first(SettingsFile());
  ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
  QSignalSpy shows(&first, &SingleInstance::showRequested);

  std::vector<std::unique_ptr<QLocalSocket>> crowd;
  for (int i = 0; i < 2 * SingleInstance::kMaxPeers; ++i) {
    crowd.push_back(std::make_unique<QLocalSocket>());
    crowd.back()->connectToServer(first.ServerName());
    ASSERT_TRUE(crowd.back()->waitForConnected(2000));
    // The first takes each in turn, as it would from its event loop.
    QCoreApplication::processEvents();
  }
  auto connected = [&] {
    return std::count_if(crowd.begin(), crowd.end(), [](const auto& peer) {
      peer->waitForReadyRead(0);
      return peer->state() == QLocalSocket::ConnectedState;
    });
  };
  // Those beyond the number at once, the rest once their patience is over.
  ASSERT_EVENTUALLY(connected() <= SingleInstance::kMaxPeers);
  ASSERT_EVENTUALLY(connected() == 0);
  EXPECT_TRUE(shows.isEmpty());

  QLocalSocket real;
  real.connectToServer(first.ServerName());
  ASSERT_TRUE(real.waitForConnected(2000));
  real.write(SingleInstance::kShowRequest);
  ASSERT_EVENTUALLY(real.canReadLine() || (real.waitForReadyRead(10), real.canReadLine()));
  EXPECT_EQ(real.readLine(), QByteArray(SingleInstance::kShownReply));
  EXPECT_EQ(shows.count(), 1);
}

TEST_F(SingleInstanceTest, AnotherUserWhoReachesTheSocketIsNotAnswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
  SingleInstance first(SettingsFile());
  ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
  QSignalSpy shows(&first, &SingleInstance::showRequested);
  // As if the folders and the socket had been opened to others.
  ::chmod(QFile::encodeName(runtime.path()).constData(), 0711);
  ::chmod(QFile::encodeName(first.Folder()).constData(), 0755);
  ::chmod(QFile::encodeName(first.ServerName()).constData(), 0666);
  const QByteArray path = QFile::encodeName(first.ServerName());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      ::_exit(11);
    if (::write(fd, SingleInstance::kShowRequest, std::strlen(SingleInstance::kShowRequest)) < 0) {
      ::_exit(12);
    }
    char reply[16];
    // Closed without a word: end of file, or a reset for the unread request.
    ::_exit(::read(fd, reply, sizeof reply) <= 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EVENTUALLY(::waitpid(child, &status, WNOHANG) == child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user was answered";
  // It was closed as soon as it was taken: nothing more can come of it.
  EXPECT_TRUE(shows.isEmpty());
}

}  // namespace
}  // namespace vellumor::testing
