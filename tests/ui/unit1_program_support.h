#pragma once

// The real program, copied into a folder of its own so that its Vellumor.xml
// lands there, started and ended from outside as the desktop does: through
// the X server (xdotool, wmctrl, xprop), signals and other users.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "settings/SettingsXml.h"
#include "tests/support/QtWait.h"
#include "tests/support/WindowManager.h"
#include "tests/support/WmPing.h"
#include "tests/support/XTools.h"

namespace vellumor::testing {

inline const QString kMainTitle = QStringLiteral("Vellumor V1.7 - Brenwick");

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom outside
  bool operator==(const Rect&) const = default;
  std::string NormPos() const {
    return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
           std::to_string(bottom);
  }
};
inline void PrintTo(const Rect& r, std::ostream* os) { *os << r.NormPos(); }

// The client window's place on the screen and its size, as xwininfo reports
// them (xdotool's geometry counts the frame's offset twice under openbox).
inline Rect ClientRect(const QString& window, const QString& display = QString()) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
  p.waitForFinished(10000);
  int x = 0, y = 0, w = 0, h = 0;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
    const QString value = line.section(u':', 1).trimmed();
    if (line.contains(QStringLiteral("Absolute upper-left X"))) x = value.toInt();
    if (line.contains(QStringLiteral("Absolute upper-left Y"))) y = value.toInt();
    if (line.trimmed().startsWith(QStringLiteral("Width:"))) w = value.toInt();
    if (line.trimmed().startsWith(QStringLiteral("Height:"))) h = value.toInt();
  }
  return {x, y, x + w, y + h};
}

// The frame around it, from the window manager's _NET_FRAME_EXTENTS: what
// the file keeps as NormPos.
inline Rect FrameRect(const QString& window) {
  Rect r = ClientRect(window);
  const QString extents =
      QString::fromUtf8(RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                          QStringLiteral("_NET_FRAME_EXTENTS")})
                            .out);
  const QStringList parts = extents.section(u'=', 1).split(u',');
  if (parts.size() == 4) {
    r.left -= parts[0].trimmed().toInt();
    r.right += parts[1].trimmed().toInt();
    r.top -= parts[2].trimmed().toInt();
    r.bottom += parts[3].trimmed().toInt();
  }
  return r;
}

inline QByteArray NetWmState(const QString& window) {
  return RunTool(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
      .out;
}

// Visible windows of any program with exactly that title.
inline QStringList VisibleWindowsTitled(const QString& title, const QString& pid = QString()) {
  QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
  if (!pid.isEmpty()) args << QStringLiteral("--pid") << pid;
  args << QStringLiteral("--name")
       << QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$");
  QStringList found = Xdotool(args).split(u'\n', Qt::SkipEmptyParts);
  found.removeIf([&](const QString& w) {
    return Xdotool({QStringLiteral("getwindowname"), w}) != title;
  });
  return found;
}

// A copy of the built program in a folder of its own.
class ProgramFolder {
 public:
  ProgramFolder() {
    EXPECT_TRUE(folder_.isValid());
    EXPECT_TRUE(QFile::copy(QStringLiteral(VELLUMOR_PROGRAM), Program()));
  }
  QString Path() const { return folder_.path(); }
  QString Program() const { return folder_.filePath(QStringLiteral("Vellumor")); }
  QString Settings() const { return folder_.filePath(QStringLiteral("Vellumor.xml")); }
  QByteArray SettingsBytes() const {
    QFile f(Settings());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The file as the program would read it: whole, or not at all.
  std::optional<SettingsDocument> ParsedSettings() const {
    XmlParseResult parsed = ParseSettingsXml(SettingsBytes().toStdString());
    return parsed.document;
  }
  // The text of Form1's value, or nullopt.
  std::optional<std::string> Value(const std::string& name) const {
    const auto doc = ParsedSettings();
    if (!doc) return std::nullopt;
    const XmlElement* form = doc->root.FindChild("Form1");
    const XmlElement* value = form ? form->FindChild(name) : nullptr;
    if (!value) return std::nullopt;
    return QString::fromStdU16String(value->text).toStdString();
  }

 private:
  QTemporaryDir folder_;
};

// One run of the program. Ended with SIGKILL if still running at the end.
class ProgramRun {
 public:
  explicit ProgramRun(const QString& program, const QStringList& prefix = {},
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(QDir::tempPath());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    if (prefix.isEmpty()) {
      process_.start(program, {});
    } else {
      process_.start(prefix.front(), prefix.mid(1) << program);
    }
  }
  ~ProgramRun() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool Started() { return process_.waitForStarted(10000); }
  qint64 Pid() const { return process_.processId(); }
  QString PidText() const { return QString::number(Pid()); }
  bool Running() const { return process_.state() != QProcess::NotRunning; }

  // The main window, once it has appeared.
  QString MainWindow(int timeoutMs = 15000) const {
    QStringList found;
    (void)QTest::qWaitFor(
        [&] { return !(found = VisibleWindowsTitled(kMainTitle, PidText())).isEmpty(); },
        timeoutMs);
    return found.isEmpty() ? QString() : found.front();
  }
  QString Window(const QString& title) const {
    QStringList found;
    (void)QTest::qWaitFor(
        [&] { return !(found = VisibleWindowsTitled(title, PidText())).isEmpty(); }, 10000);
    return found.isEmpty() ? QString() : found.front();
  }

  void Signal(int signal) const { ::kill(static_cast<pid_t>(Pid()), signal); }
  bool Ended(int timeoutMs = 15000) {
    return QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
  }
  bool EndedNormallyWith(int code, int timeoutMs = 15000) {
    return Ended(timeoutMs) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == code;
  }
  QProcess& Process() { return process_; }

 private:
  QProcess process_;
};

// Adds an item through the exclusion dialog, as a user does, and closes it.
inline void AddExclusionItem(const ProgramRun& run, const QString& main, const QString& text) {
  ASSERT_TRUE(Activate(main));
  const int column = ClientRect(main).right - ClientRect(main).left - 113;
  Click(main, column + 16 + 40, 56 + 251 + 12);  // "Exclude"
  const QString dialog = run.Window(QStringLiteral("Exclusion List"));
  ASSERT_FALSE(dialog.isEmpty()) << "Exclude did not open the dialog";
  ASSERT_TRUE(Activate(dialog));
  Click(dialog, 143 + 60, 8 + 10);  // the edit box
  Xdotool({QStringLiteral("type"), text});
  Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  Click(dialog, 189 + 37, 198 + 12);  // "Close"
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return VisibleWindowsTitled(QStringLiteral("Exclusion List"), run.PidText()).isEmpty();
      },
      10000));
}

// Moves and sizes the main window's client and waits until it is there.
inline Rect PlaceWindow(const QString& window, int x, int y, int width, int height) {
  Xdotool({QStringLiteral("windowsize"), window, QString::number(width), QString::number(height)});
  Xdotool({QStringLiteral("windowmove"), window, QString::number(x), QString::number(y)});
  Rect client;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        client = ClientRect(window);
        return client.right - client.left == width && client.bottom - client.top == height;
      },
      10000));
  return FrameRect(window);
}

// Renames onto Vellumor.xml in a folder, and opens of the file itself,
// counted with inotify from the moment of construction.
class FileWatch {
 public:
  explicit FileWatch(const QString& folder, const QString& file = QStringLiteral("Vellumor.xml"))
      : name_(QFile::encodeName(file)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CREATE);
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(file));
    if (QFile::exists(QString::fromUtf8(path)))
      fileWatch_ = ::inotify_add_watch(fd_, path.constData(), IN_OPEN);
  }
  ~FileWatch() { ::close(fd_); }
  int Renames() {
    Read();
    return renames_;
  }
  int Opens() {
    Read();
    return opens_;
  }

 private:
  void Read() {
    alignas(inotify_event) char buffer[8192];
    while (true) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      for (char* p = buffer; p < buffer + got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->wd == fileWatch_ && (e->mask & IN_OPEN)) ++opens_;
        if (e->wd != fileWatch_ && e->len > 0 && name_ == e->name && (e->mask & IN_MOVED_TO))
          ++renames_;
        p += sizeof(inotify_event) + e->len;
      }
    }
  }
  QByteArray name_;
  int fd_ = -1;
  int fileWatch_ = -1;
  int renames_ = 0;
  int opens_ = 0;
};

// How long the program waits after a change before it writes its file, and
// the room a loaded machine needs on top of that wait.
constexpr int kWriteDelayMs = 1000;
constexpr int kWriteRoomMs = 500;
constexpr int kWrittenWithinMs = kWriteDelayMs + kWriteRoomMs;

// A run whose case is not about that wait has the program wait this long
// instead, through a setting the program reads for its tests only.
constexpr int kShortWriteDelayMs = 150;
inline QProcessEnvironment ShortWriteDelay(
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
  env.insert(QStringLiteral("VELLUMOR_TEST_SAVE_DELAY_MS"), QString::number(kShortWriteDelayMs));
  return env;
}

// True when the program writes its file again within the time it waits after
// a change (delayMs), counted from when it has handled every X event so far
// (the window's answer to a ping): a write still due by then comes.
inline bool WritesAgain(FileWatch& watch, const QString& window, int delayMs = kWriteDelayMs) {
  const int seen = watch.Renames();
  EXPECT_TRUE(PingAnswered(window.toUInt())) << "the window did not answer a ping";
  return QTest::qWaitFor([&] { return watch.Renames() != seen; }, delayMs + kWriteRoomMs);
}

// Until the program has written its file and then left it alone for longer
// than it waits after a change (delayMs).
inline void WaitUntilSettled(const ProgramFolder& folder, const QString& window,
                             int delayMs = kWriteDelayMs) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(folder.Settings()); }, 15000))
      << "the program never wrote its file";
  FileWatch watch(folder.Path());
  while (WritesAgain(watch, window, delayMs)) {
  }
}

// A user made for the test (root only), removed with it.
class TestUser {
 public:
  TestUser() {
    if (::geteuid() != 0) return;
    name_ = QStringLiteral("vlmr%1").arg(::getpid());
    const ToolResult made = RunTool(QStringLiteral("useradd"),
                                    {QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                                     QStringLiteral("/usr/sbin/nologin"), name_});
    if (!made.finished || made.exitCode != 0) name_.clear();
    home_ = std::make_unique<QTemporaryDir>();
    if (!name_.isEmpty()) {
      const passwd* pw = ::getpwnam(name_.toUtf8().constData());
      if (pw) ::chown(QFile::encodeName(home_->path()).constData(), pw->pw_uid, pw->pw_gid);
    }
  }
  ~TestUser() {
    if (name_.isEmpty()) return;
    // The folder its programs kept their lock in, with no runtime folder of
    // its own.
    if (const passwd* pw = ::getpwnam(name_.toUtf8().constData())) {
      QDir(QDir::tempPath() + QStringLiteral("/vellumor-") + QString::number(pw->pw_uid))
          .removeRecursively();
    }
    RunTool(QStringLiteral("userdel"), {name_});
  }
  bool Valid() const { return !name_.isEmpty(); }
  QString Name() const { return name_; }
  // Runs the program as this user, with a home of its own.
  QStringList Prefix() const {
    return {
        QStringLiteral("runuser"), QStringLiteral("-u"),  name_,
        QStringLiteral("--"),      QStringLiteral("env"), QStringLiteral("HOME=") + home_->path()};
  }

 private:
  QString name_;
  std::unique_ptr<QTemporaryDir> home_;
};

}  // namespace vellumor::testing
