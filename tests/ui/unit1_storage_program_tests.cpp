// A user's restart with the real program, copied into a folder of its own
// so that its Vellumor.xml lands there: what was added to the exclusion
// list, where the window stood and how the monitor switch was left all come
// back. The program is driven from outside, through the X server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/QtWait.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XTools.h"

namespace vellumor::testing {
namespace {

#ifdef VELLUMOR_PROGRAM

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};
void PrintTo(const Geometry& g, std::ostream* os) {
  *os << g.x << "," << g.y << " " << g.width << "x" << g.height;
}

// The client window's place and size as xdotool reports them.
Geometry WindowGeometry(const QString& window) {
  Geometry g;
  const QString shell =
      Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
  for (const QString& line : shell.split(u'\n')) {
    const QStringList kv = line.split(u'=');
    if (kv.size() != 2) continue;
    if (kv[0] == u"X") g.x = kv[1].toInt();
    if (kv[0] == u"Y") g.y = kv[1].toInt();
    if (kv[0] == u"WIDTH") g.width = kv[1].toInt();
    if (kv[0] == u"HEIGHT") g.height = kv[1].toInt();
  }
  return g;
}

// One run of the program in its folder.
class Program {
 public:
  explicit Program(const QString& file) {
    process_.setWorkingDirectory(QDir::tempPath());
    process_.start(file, {});
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  bool Started() { return process_.waitForStarted(10000); }
  QString Pid() const { return QString::number(process_.processId()); }

  // The visible window of this process with exactly that title (a search by
  // name also finds windows by their class), or empty.
  QString VisibleWindow(const QString& title) const {
    const QStringList ids = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), Pid(), QStringLiteral("--name"),
                                     QStringLiteral("^") + title + QStringLiteral("$")})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
      if (Xdotool({QStringLiteral("getwindowname"), id}) == title) return id;
    }
    return QString();
  }
  // Waits for it to appear.
  QString Window(const QString& title) const {
    QString found;
    (void)QTest::qWaitFor([&] { return !(found = VisibleWindow(title)).isEmpty(); }, 10000);
    return found;
  }

  bool Ended() {
    const bool ended =
        QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, 15000);
    return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }

 private:
  QProcess process_;
};

const QString kMainTitle = QStringLiteral("Vellumor V1.7 - Brenwick");

// Points of the main window's client area, from its layout: the button column
// is the right 113 pixels below the 56 pixels of banner and bar.
struct MainWindow {
  QString id;
  int Column() const { return WindowGeometry(id).width - 113; }
  void ClickExclude() const { Click(id, Column() + 16 + 40, 56 + 251 + 12); }
  void ClickUpperCase() const { Click(id, Column() + 15 + 41, 56 + 68 + 12); }
  void ClickClipboard() const { Click(id, Column() + 16 + 40, 56 + 196 + 12); }
  // The monitor switch's box stands right of its caption.
  void ClickMonitorSwitch() const { Click(id, 1 + 217 - 8, 39 + 1 + 7); }
};

TEST(ProgramRestartTest, TheListTheWindowAndTheSwitchComeBackAfterARestart) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString program = folder.filePath(QStringLiteral("Vellumor"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELLUMOR_PROGRAM), program));
  const QString settings = folder.filePath(QStringLiteral("Vellumor.xml"));

  Geometry placed;
  {
    // Copied before the start, so that the first show picks it up.
    ASSERT_TRUE(CopyByOtherProgram("my iphone is new"));
    Program run(program);
    ASSERT_TRUE(run.Started());
    MainWindow main{run.Window(kMainTitle)};
    ASSERT_FALSE(main.id.isEmpty()) << "no main window appeared";
    ASSERT_TRUE(Activate(main.id));

    // «iphone» goes on the list in the dialog.
    main.ClickExclude();
    const QString dialog = run.Window(QStringLiteral("Exclusion List"));
    ASSERT_FALSE(dialog.isEmpty()) << "Exclude did not open the dialog";
    ASSERT_TRUE(Activate(dialog));
    Click(dialog, 143 + 60, 8 + 10);
    Xdotool({QStringLiteral("type"), QStringLiteral("iphone")});
    Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    Click(dialog, 189 + 37, 198 + 12);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return run.VisibleWindow(QStringLiteral("Exclusion List")).isEmpty(); }, 10000));

    // A conversion honours it.
    ASSERT_TRUE(Activate(main.id));
    main.ClickUpperCase();
    main.ClickClipboard();
    EXPECT_TRUE(QTest::qWaitFor([] { return PasteByOtherProgram() == "MY iphone IS NEW"; }, 10000))
        << PasteByOtherProgram().toStdString();

    // The switch goes off; the window goes elsewhere and gets another size.
    main.ClickMonitorSwitch();
    Xdotool({QStringLiteral("windowsize"), main.id, QStringLiteral("520"), QStringLiteral("440")});
    Xdotool({QStringLiteral("windowmove"), main.id, QStringLiteral("160"), QStringLiteral("110")});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const Geometry g = WindowGeometry(main.id);
          return g.width == 520 && g.height == 440;
        },
        10000));
    placed = WindowGeometry(main.id);

    ASSERT_TRUE(Activate(main.id));
    Xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(run.Ended()) << "the program did not end cleanly";
  }
  QFile written(settings);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "no Vellumor.xml beside the program";
  const QByteArray text = written.readAll();
  EXPECT_TRUE(text.contains("<Item0>iphone</Item0>")) << text.toStdString();
  EXPECT_TRUE(text.contains("<cbClipAutoOnOff_Checked>FALSE</cbClipAutoOnOff_Checked>"));

  {
    // The start picks the clipboard up whatever the switch says ...
    ASSERT_TRUE(CopyByOtherProgram("an iphone again"));
    Program run(program);
    ASSERT_TRUE(run.Started());
    MainWindow main{run.Window(kMainTitle)};
    ASSERT_FALSE(main.id.isEmpty()) << "no main window appeared";
    EXPECT_TRUE(QTest::qWaitFor([&] { return WindowGeometry(main.id) == placed; }, 10000));
    EXPECT_EQ(WindowGeometry(main.id), placed);
    ASSERT_TRUE(Activate(main.id));
    // ... but with the switch off a later copy stays out of the editor.
    // Once another program pastes it, the program has been told of the
    // change before it sees the clicks below.
    ASSERT_TRUE(CopyByOtherProgram("not picked up"));
    ASSERT_EQ(PasteByOtherProgram(), "not picked up");
    main.ClickUpperCase();
    main.ClickClipboard();
    EXPECT_TRUE(QTest::qWaitFor([] { return PasteByOtherProgram() == "AN iphone AGAIN"; }, 10000))
        << PasteByOtherProgram().toStdString();
    ASSERT_TRUE(Activate(main.id));
    Xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(run.Ended()) << "the program did not end cleanly";
  }
}

// A FIFO where the file should be once held the start for ever, with no
// window: now the program starts with its defaults, says the file cannot be
// read, and leaves the FIFO as it was.
TEST(ProgramRestartTest, AFifoInPlaceOfTheFileStopsNeitherTheStartNorTheEnd) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString program = folder.filePath(QStringLiteral("Vellumor"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELLUMOR_PROGRAM), program));
  const QByteArray settings = QFile::encodeName(folder.filePath(QStringLiteral("Vellumor.xml")));
  ASSERT_EQ(::mkfifo(settings.constData(), 0666), 0);

  Program run(program);
  ASSERT_TRUE(run.Started());
  MainWindow main{run.Window(kMainTitle)};
  ASSERT_FALSE(main.id.isEmpty()) << "no main window appeared";
  // The error box bears the program's name, as does the notification-area
  // icon's little window.
  auto errorBox = [&] {
    const QStringList ids =
        Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 run.Pid(), QStringLiteral("--name"), QStringLiteral("^Vellumor$")})
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
      if (Xdotool({QStringLiteral("getwindowname"), id}) == u"Vellumor" &&
          WindowGeometry(id).width > 100) {
        return id;
      }
    }
    return QString();
  };
  QString box;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !(box = errorBox()).isEmpty(); }, 10000))
      << "no error box appeared";
  if (!box.isEmpty()) {
    ASSERT_TRUE(Activate(box));
    Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return errorBox().isEmpty(); }, 10000));
  }
  RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), main.id});
  ASSERT_TRUE(run.Ended()) << "the program did not end cleanly";
  struct stat st;
  ASSERT_EQ(::lstat(settings.constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

#endif

}  // namespace
}  // namespace vellumor::testing
