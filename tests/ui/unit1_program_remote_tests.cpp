// The command line driving the program in a real X session: --hidden starts
// it in the notification area (minimised without one), --show brings the
// window back, --convert converts the clipboard through the running program,
// starting one when none runs. The clipboard is set and read with xclip, as
// another program does.

#include <signal.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSystemTrayIcon>
#include <optional>

#include "settings/ExclusionListStore.h"
#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "tests/ui/unit1_program_support.h"

namespace vellumor::testing {
namespace {

struct Finished {
  int exitCode = -1;
  QByteArray err;
};

// One run of the program with arguments, to its end.
Finished RunToEnd(const QString& program, const QStringList& args, int timeoutMs = 30000) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  Finished f;
  if (!p.waitForStarted(10000)) return f;
  if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
    p.kill();
    p.waitForFinished(2000);
    return f;
  }
  f.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  f.err = p.readAllStandardError();
  return f;
}

// A program started with arguments, ended with SIGKILL if it still runs at
// the end of the test.
class Started {
 public:
  Started(const QString& program, const QStringList& args) {
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, args);
  }
  ~Started() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  QString Pid() const { return QString::number(process_.processId()); }
  bool EndedWith(int code) {
    return QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, 15000) &&
           process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == code;
  }
  void Signal(int signal) { ::kill(static_cast<pid_t>(process_.processId()), signal); }

 private:
  QProcess process_;
};

// A window of the process embedded in another one (the notification area),
// viewable: its icon.
bool IconShown(const QString& pid) {
  for (const QString& w : Xdotool({QStringLiteral("search"), QStringLiteral("--pid"), pid})
                              .split(u'\n', Qt::SkipEmptyParts)) {
    const QString info = QString::fromUtf8(
        RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), w, QStringLiteral("-children")})
            .out);
    const QString state =
        QString::fromUtf8(RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), w}).out);
    const QString parent =
        info.section(QStringLiteral("Parent window id:"), 1).section(u'\n', 0, 0);
    if (state.contains(QStringLiteral("IsViewable")) && !parent.contains(QStringLiteral("root")))
      return true;
  }
  return false;
}

void StoreExclusions(const ProgramFolder& folder, const std::vector<std::u16string>& items) {
  SettingsFile file(folder.Path().toStdString());
  file.Reload();
  FormStorage storage(file.Document());
  SaveExclusionItems(storage, items);
  ASSERT_FALSE(file.Flush());
}

void SetClipboard(const QByteArray& text) {
  RunTool(QStringLiteral("xclip"),
          {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")}, &text);
}
QByteArray Clipboard() {
  return RunTool(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
      .out;
}

TEST(CommandLineProgramTest, HiddenStartsInTheTrayWithoutAWindowAndShowBringsItBack) {
  ProgramFolder folder;
  StoreExclusions(folder, {u"apple", u"new york"});
  Started program(folder.Program(), {QStringLiteral("--hidden")});
  const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  if (tray) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return IconShown(program.Pid()); }, 15000)) << "no tray icon";
    EXPECT_TRUE(VisibleWindowsTitled(kMainTitle, program.Pid()).isEmpty());
  } else {
    QStringList found;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          found = Xdotool({QStringLiteral("search"), QStringLiteral("--pid"), program.Pid(),
                           QStringLiteral("--name"), QStringLiteral("^Vellumor V")})
                      .split(u'\n', Qt::SkipEmptyParts);
          return !found.isEmpty() && NetWmState(found.front()).contains("_NET_WM_STATE_HIDDEN");
        },
        15000))
        << "not minimised";
  }
  // A second --hidden launch asks for nothing.
  EXPECT_EQ(RunToEnd(folder.Program(), {QStringLiteral("--hidden")}).exitCode, 0);
  if (tray) {
    EXPECT_TRUE(VisibleWindowsTitled(kMainTitle, program.Pid()).isEmpty());
  }

  EXPECT_EQ(RunToEnd(folder.Program(), {QStringLiteral("--show")}).exitCode, 0);
  QStringList shown;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !(shown = VisibleWindowsTitled(kMainTitle, program.Pid())).isEmpty(); }, 15000));
  RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), shown.front()});
  EXPECT_TRUE(program.EndedWith(0));
  // The list was loaded though the window never showed at the start, so the
  // end of the run kept it.
  EXPECT_EQ(folder.Value("Item1"), "new york");
}

TEST(CommandLineProgramTest, ConvertTakesTheClipboardThroughTheRunningProgram) {
  ProgramFolder folder;
  StoreExclusions(folder, {u"york"});
  Started program(folder.Program(), {});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !VisibleWindowsTitled(kMainTitle, program.Pid()).isEmpty(); }, 15000));
  SetClipboard("hello new york.  again\nlast york");
  const Finished converted =
      RunToEnd(folder.Program(), {QStringLiteral("--convert"), QStringLiteral("upper")});
  EXPECT_EQ(converted.exitCode, 0) << converted.err.toStdString();
  EXPECT_EQ(Clipboard(), "HELLO NEW york.  AGAIN\nLAST york");

  const Finished title = RunToEnd(folder.Program(), {QStringLiteral("--convert=title")});
  EXPECT_EQ(title.exitCode, 0) << title.err.toStdString();
  EXPECT_EQ(Clipboard(), "Hello New york.  Again\nLast york");

  SetClipboard("");
  const Finished empty =
      RunToEnd(folder.Program(), {QStringLiteral("--convert"), QStringLiteral("lower")});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_TRUE(empty.err.contains("no text on the clipboard")) << empty.err.toStdString();
  program.Signal(SIGTERM);
  EXPECT_TRUE(program.EndedWith(0));
}

// The process of a program file that this test started without a handle on it.
qint64 ProcessOf(const QString& program) {
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    if (QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget() ==
        program)
      return pid.toLongLong();
  }
  return 0;
}

TEST(CommandLineProgramTest, ConvertStartsTheProgramHiddenWhenNoneRuns) {
  ProgramFolder folder;
  SetClipboard("mixed Case text");
  const Finished converted =
      RunToEnd(folder.Program(), {QStringLiteral("--convert"), QStringLiteral("toggle")});
  EXPECT_EQ(converted.exitCode, 0) << converted.err.toStdString();
  EXPECT_EQ(Clipboard(), "MIXED cASE TEXT");
  const qint64 pid = ProcessOf(QFileInfo(folder.Program()).canonicalFilePath());
  ASSERT_NE(pid, 0) << "no program runs";
  EXPECT_TRUE(VisibleWindowsTitled(kMainTitle, QString::number(pid)).isEmpty());
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ProcessOf(QFileInfo(folder.Program()).canonicalFilePath()) == 0; }, 15000));
}

// tests/support/lock_holder: the lock of the program's settings file taken,
// no one answering on the socket; let go when the test ends.
class LockHolder {
 public:
  explicit LockHolder(const QString& settingsFile) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(VELLUMOR_LOCK_HOLDER), {settingsFile});
  }
  ~LockHolder() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
  bool Held() {
    return QTest::qWaitFor([&] { return process_.readAllStandardOutput().contains("held"); },
                           15000);
  }

 private:
  QProcess process_;
};

// A first program that holds the file's lock but does not answer: one that
// is stopped takes a request into its socket and never replies; one with no
// socket refuses it. --convert gives up with the reason and leaves the
// clipboard alone; --show and --hidden say the program does not answer,
// except that a request taken into a stopped program's socket waits there
// for it.
struct UnreachableCase {
  const char* name;
  bool stopped;  // else the lock holder, with no socket
  QStringList args;
  int exitCode;
  const char* said;  // what the command says on its error output
};
void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

// The give-up is the subject here, not how long the launch waits before
// it: the programs of the case wait a fifth as long, through a setting the
// program reads for its tests only.
class UnreachableTest : public ::testing::TestWithParam<UnreachableCase> {
 protected:
  void SetUp() override { qputenv("VELLUMOR_TEST_PATIENCE_DIVISOR", "5"); }
  void TearDown() override { qunsetenv("VELLUMOR_TEST_PATIENCE_DIVISOR"); }
};

TEST_P(UnreachableTest, TheCommandEndsWithTheReason) {
  const UnreachableCase& c = GetParam();
  ProgramFolder folder;
  SetClipboard("left as it was");
  std::optional<Started> program;
  std::optional<LockHolder> holder;
  if (c.stopped) {
    program.emplace(folder.Program(), QStringList{});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !VisibleWindowsTitled(kMainTitle, program->Pid()).isEmpty(); }, 15000));
    program->Signal(SIGSTOP);
  } else {
    holder.emplace(folder.Settings());
    ASSERT_TRUE(holder->Held());
  }
  const Finished ended = RunToEnd(folder.Program(), c.args, 60000);
  EXPECT_EQ(ended.exitCode, c.exitCode) << ended.err.toStdString();
  if (*c.said == '\0') {
    EXPECT_TRUE(ended.err.isEmpty()) << ended.err.toStdString();
  } else {
    EXPECT_TRUE(ended.err.contains(c.said)) << ended.err.toStdString();
  }
  EXPECT_EQ(Clipboard(), "left as it was");
  if (!c.stopped) {
    // Nothing of the program's own is left running beside the holder.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ProcessOf(QFileInfo(folder.Program()).canonicalFilePath()) == 0; }, 15000));
  }
}

INSTANTIATE_TEST_SUITE_P(
    FirstPrograms, UnreachableTest,
    ::testing::Values(UnreachableCase{"StoppedConvert",
                                      true,
                                      {"--convert", "upper"},
                                      1,
                                      "the running program could not be reached"},
                      UnreachableCase{"StoppedShow", true, {"--show"}, 0, ""},
                      UnreachableCase{"NoSocketConvert",
                                      false,
                                      {"--convert", "upper"},
                                      1,
                                      "the running program could not be reached"},
                      UnreachableCase{"NoSocketShow", false, {"--show"}, 1, "and does not answer."},
                      UnreachableCase{
                          "NoSocketHidden", false, {"--hidden"}, 1, "and does not answer."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellumor::testing
