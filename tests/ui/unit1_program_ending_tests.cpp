// Ends the program never sees coming, with the real program: the session's
// signals end it the way its close button does, and what changed during the
// run is on disk a second later, so that a SIGKILL or a lost X server loses
// no more than that second.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstdint>

#include "tests/ui/unit1_program_support.h"

namespace vellumor::testing {
namespace {

#ifdef VELLUMOR_PROGRAM

struct SignalCase {
  int signal;
  const char* name;
};

class SignalEndingTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEndingTest, TheListAndThePlacementAreWrittenAndTheProgramEndsCleanly) {
  ProgramFolder folder;
  ProgramRun run(folder.Program());
  ASSERT_TRUE(run.Started());
  const QString main = run.MainWindow();
  ASSERT_FALSE(main.isEmpty()) << "no main window appeared";

  AddExclusionItem(run, main, QStringLiteral("iphone"));
  const Rect placed = PlaceWindow(main, 170, 120, 530, 450);
  // At once: well before the file would be written a second after the move.
  run.Signal(GetParam().signal);
  EXPECT_TRUE(run.EndedNormallyWith(0, 10000)) << "the program did not end with status 0";

  EXPECT_EQ(folder.Value("Item0"), "iphone") << folder.SettingsBytes().toStdString();
  EXPECT_EQ(folder.Value("ExclusionCount"), "0");
  EXPECT_EQ(folder.Value("NormPos"), placed.NormPos()) << folder.SettingsBytes().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndingTest,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"},
                                           SignalCase{SIGINT, "SIGINT"},
                                           SignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalEndingTest, WhileTheProgramIsHiddenToTheTrayASignalEndsItToo) {
  ProgramFolder folder;
  ProgramRun run(folder.Program());
  ASSERT_TRUE(run.Started());
  const QString main = run.MainWindow();
  ASSERT_FALSE(main.isEmpty());
  const Rect placed = PlaceWindow(main, 150, 100, 500, 430);
  Xdotool({QStringLiteral("windowminimize"), main});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return VisibleWindowsTitled(kMainTitle, run.PidText()).isEmpty(); }, 10000));
  run.Signal(SIGTERM);
  EXPECT_TRUE(run.EndedNormallyWith(0, 10000));
  EXPECT_EQ(folder.Value("NormPos"), placed.NormPos());
  // Hidden to the tray it comes back shown.
  EXPECT_EQ(folder.Value("ShowCmd"), "1");
}

// The end's own write fails (folders the program may not write), and its
// error box waits for the user: a second signal ends the program at once.
TEST(SignalEndingTest, ASecondSignalWhileClosingEndsTheProgramAtOnce) {
  TestUser user;
  if (!user.Valid()) GTEST_SKIP() << "needs root to make a user for whom the folder is read-only";
  ProgramFolder folder;
  ::chmod(QFile::encodeName(folder.Path()).constData(), 0755);
  // Neither beside the program nor in a configuration folder of the user's
  // can the file be made.
  ProgramRun run(folder.Program(), user.Prefix() << QStringLiteral("XDG_CONFIG_HOME=") +
                                                        folder.Path() + QStringLiteral("/config"));
  ASSERT_TRUE(run.Started());
  QStringList windows;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !(windows = VisibleWindowsTitled(kMainTitle)).isEmpty(); }, 15000));
  const QString pid = Xdotool({QStringLiteral("getwindowpid"), windows.front()});
  ASSERT_FALSE(pid.isEmpty());
  ::kill(pid.toInt(), SIGTERM);
  QStringList box;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !(box = VisibleWindowsTitled(QStringLiteral("Vellumor"), pid)).isEmpty(); },
      10000))
      << "no error box for the failed write";
  ::kill(pid.toInt(), SIGTERM);
  ASSERT_TRUE(run.Ended(2000)) << "the second signal did not end the program";
  // runuser hands the program's death on as 128 + the signal.
  const QProcess& p = run.Process();
  EXPECT_TRUE((p.exitStatus() == QProcess::CrashExit) || p.exitCode() == 128 + SIGTERM)
      << p.exitCode();
  EXPECT_FALSE(QFile::exists(folder.Settings()));
}

// The session asks again while the end of the run writes the file: the
// write is finished, then the program ends at once.
TEST(SignalEndingTest, ASecondSignalDuringTheSaveWaitsUntilTheFileIsWhole) {
  ProgramFolder folder;
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString mark = elsewhere.filePath(QStringLiteral("mark"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELLUMOR_SIGNAL_AT_SAVE));
  env.insert(QStringLiteral("VELLUMOR_TEST_SIGNAL_MARK"), mark);
  // The end's own write is the subject, not the ones before it.
  ProgramRun run(folder.Program(), {}, ShortWriteDelay(env));
  ASSERT_TRUE(run.Started());
  const QString main = run.MainWindow();
  ASSERT_FALSE(main.isEmpty());
  WaitUntilSettled(folder, main, kShortWriteDelayMs);
  FileWatch watch(folder.Path());
  // From now on the next write of the file brings the second signal.
  QFile(mark).open(QIODevice::WriteOnly);
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.Ended(10000));
  EXPECT_EQ(run.Process().exitStatus(), QProcess::CrashExit) << "not ended by the second signal";
  EXPECT_EQ(watch.Renames(), 1) << "the file was not put in place";
  ASSERT_TRUE(folder.ParsedSettings().has_value()) << "the file is not whole";
  EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
      << QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

TEST(ChangesOnDiskTest, AChangeIsInTheFileSoonAfterAndASigkillThenLosesNothing) {
  ProgramFolder folder;
  ProgramRun run(folder.Program());
  ASSERT_TRUE(run.Started());
  const QString main = run.MainWindow();
  ASSERT_FALSE(main.isEmpty());
  AddExclusionItem(run, main, QStringLiteral("kept"));
  const Rect placed = PlaceWindow(main, 140, 90, 510, 440);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return folder.Value("Item0") == "kept" && folder.Value("NormPos") == placed.NormPos();
      },
      kWrittenWithinMs + 2000))
      << "not written after the change";
  run.Signal(SIGKILL);
  ASSERT_TRUE(run.Ended(5000));
  ASSERT_TRUE(folder.ParsedSettings().has_value()) << "the file is not whole";
  EXPECT_EQ(folder.Value("Item0"), "kept");
  EXPECT_EQ(folder.Value("NormPos"), placed.NormPos());
  // No temporary left beside it.
  EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
      << QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

TEST(ChangesOnDiskTest, TenChangesInQuickSuccessionWriteTheFileOnce) {
  ProgramFolder folder;
  ProgramRun run(folder.Program());
  ASSERT_TRUE(run.Started());
  const QString main = run.MainWindow();
  ASSERT_FALSE(main.isEmpty());
  // The first run writes the window's first place a second after it has
  // one.
  WaitUntilSettled(folder, main);
  FileWatch watch(folder.Path());
  // Each move once the window system has made it, as in a drag.
  for (int i = 0; i < 10; ++i) {
    Xdotool({QStringLiteral("windowmove"), main, QString::number(100 + 10 * i),
             QString::number(80 + 5 * i)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ClientRect(main).left == 100 + 10 * i; }, 5000));
  }
  const Rect placed = FrameRect(main);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.Renames() > 0; }, 5000)) << "never written";
  EXPECT_FALSE(WritesAgain(watch, main)) << "written more than once";
  EXPECT_EQ(folder.Value("NormPos"), placed.NormPos());
  EXPECT_EQ(watch.Opens(), 0);

  // Nothing changed since: nothing is written, also when the window is
  // activated or the same place is given again.
  FileWatch quiet(folder.Path());
  ASSERT_TRUE(Activate(main));
  Xdotool({QStringLiteral("windowmove"), main, QStringLiteral("190"), QStringLiteral("125")});
  EXPECT_FALSE(WritesAgain(quiet, main));
  EXPECT_EQ(quiet.Renames(), 0);
}

// The place ("left,top") of the window the file keeps, empty without one.
std::string KeptPlace(const ProgramFolder& folder) {
  const std::optional<std::string> kept = folder.Value("NormPos");
  return kept ? QString::fromStdString(*kept).section(u',', 0, 1).toStdString() : std::string();
}

// Starts an X server of the test's own, without a window manager; display
// names it.
void StartXServer(QProcess& xvfb, QString& display) {
  xvfb.setStandardErrorFile(QProcess::nullDevice());
  xvfb.setProcessChannelMode(QProcess::SeparateChannels);
  // -displayfd: the server picks a free display and writes its number to fd 1.
  // -noreset: a server that resets whenever its last client leaves refuses
  // the connections that come meanwhile, and xdotool's searches leave it
  // again and again while the program is starting.
  xvfb.start(QStringLiteral("Xvfb"),
             {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
              QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
              QStringLiteral("tcp"), QStringLiteral("-noreset")});
  ASSERT_TRUE(xvfb.waitForStarted(10000));
  QByteArray number;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        number += xvfb.readAllStandardOutput();
        return number.contains('\n');
      },
      20000));
  display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

// The X server goes away under the program (a crashed session). It needs an
// X server of its own to lose: no window manager there, xdotool moves the
// window directly.
TEST(ChangesOnDiskTest, WhenTheXServerIsKilledTheChangeIsInTheFileAndTheProgramEndsWithoutACrash) {
  QProcess xvfb;
  QString display;
  ASSERT_NO_FATAL_FAILURE(StartXServer(xvfb, display));
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());

  ProgramFolder folder;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  ProgramRun run(folder.Program(), {}, env);
  ASSERT_TRUE(run.Started());
  QString main;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        main = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), run.PidText(), QStringLiteral("--name"),
                        QStringLiteral("^Vellumor V1.7")},
                       display)
                   .section(u'\n', 0, 0);
        return !main.isEmpty();
      },
      15000));
  // Moved again until it stays: the program may still be putting its window
  // where its settings say, which a slow start lets happen after our move.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (ClientRect(main, display).left == 210) return true;
        Xdotool({QStringLiteral("windowmove"), main, QStringLiteral("210"), QStringLiteral("160")},
                display);
        return false;
      },
      15000));
  const Rect client = ClientRect(main, display);
  // With no window manager there is no frame; the size kept is never below
  // the minimum outer size, so only the place is the client's own.
  const std::string place = std::to_string(client.left) + "," + std::to_string(client.top);
  EXPECT_TRUE(QTest::qWaitFor([&] { return KeptPlace(folder) == place; }, kWrittenWithinMs + 2000))
      << "not written after the move";

  xvfb.kill();
  xvfb.waitForFinished(5000);
  ASSERT_TRUE(run.Ended(10000)) << "the program went on without its X server";
  // Qt ends the program itself (exit status 1, "The X11 connection broke"):
  // no crash, no core dump.
  EXPECT_EQ(run.Process().exitStatus(), QProcess::NormalExit);
  ASSERT_TRUE(folder.ParsedSettings().has_value()) << "the file is not whole";
  EXPECT_EQ(KeptPlace(folder), place);
}

// The resident size of another process, in bytes; 0 once it cannot be read.
std::uint64_t ResidentOf(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').front().toULongLong() * 1024;
  }
  return 0;
}

// ASCII prose of about `bytes` bytes in lines of some 70 characters.
QByteArray Document(qsizetype bytes) {
  static const char kLine[] =
      "The quick brown fox jumps over the lazy dog. A case change of text!\n";
  QByteArray out;
  out.reserve(bytes + static_cast<qsizetype>(sizeof kLine));
  while (out.size() < bytes) out.append(kLine);
  return out;
}

// A whole document going into the editor when the window is closed: the
// program ends at once, and what the close saves is on disk.
TEST(ClosingDuringLongWorkTest, ClosingTheWindowDuringAHundredMegabyteBuildEndsTheProgramAtOnce) {
  ProgramFolder folder;
  ProgramRun run(folder.Program());
  ASSERT_TRUE(run.Started());
  const QString main = run.MainWindow();
  ASSERT_FALSE(main.isEmpty()) << "no main window appeared";
  WaitUntilSettled(folder, main);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("document.txt"));
  {
    const QByteArray text = Document(100'000'000);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
  }
  QProcess xclip;
  xclip.setStandardOutputFile(QProcess::nullDevice());
  xclip.setStandardErrorFile(QProcess::nullDevice());
  xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i", path});
  ASSERT_TRUE(xclip.waitForStarted(5000));
  // The monitor picks the copy up: once the editor holds the text twice
  // over (its own copy and the document's), the document is being built,
  // a slice at a time, for seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ResidentOf(run.Pid()) > 500'000'000; }, 60000))
      << "the program never took the 100 MB copy in";
  const Rect placed = PlaceWindow(main, 160, 110, 520, 440);

  QElapsedTimer closing;
  closing.start();
  ASSERT_EQ(QProcess::execute(QStringLiteral("wmctrl"), {"-i", "-c", main}), 0);
  ASSERT_TRUE(run.Ended(10000)) << "the program did not end";
  const qint64 endedMs = closing.elapsed();
  EXPECT_LT(endedMs, 1000) << "the program lived on for " << endedMs << " ms";
  EXPECT_EQ(run.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.Process().exitCode(), 0);
  EXPECT_EQ(folder.Value("NormPos"), placed.NormPos()) << folder.SettingsBytes().toStdString();
}

#endif

}  // namespace
}  // namespace vellumor::testing
