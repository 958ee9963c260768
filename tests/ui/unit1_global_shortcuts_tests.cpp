// The global shortcuts of the main window in a real X session: another
// program has the focus, the key converts its selection in place, and the
// clipboard it held before is given back. Each row checks what the target
// shows and what the clipboard holds afterwards.

#include <xcb/xcb.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/clipboard/ClipboardStandIns.h"
#include "platform/session/QtClock.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

// The program in front: its line's text as it reports it.
class Target {
 public:
  explicit Target(const QString& program, const QStringList& args) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).chopped(1);
        if (line == QLatin1String("ready")) ready_ = true;
        if (line.startsWith(QLatin1String("text:"))) text_ = line.mid(5);
      }
    });
    text_ = args.value(args.size() - 1);
    process_.start(program, args);
  }
  ~Target() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  bool WaitReady() {
    return QTest::qWaitFor([this] { return ready_; }, 20000);
  }
  QString Text() const { return text_; }
  QProcess& Process() { return process_; }

 private:
  QProcess process_;
  QString text_;
  bool ready_ = false;
};

// Keys the X server counts as down, from a connection of our own.
int KeysDown() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
  int down = 0;
  for (int i = 0; reply && i < 32; ++i) down += __builtin_popcount(reply->keys[i]);
  std::free(reply);
  xcb_disconnect(c);
  return down;
}

// The focused window's process, as the window manager names the window.
qint64 ActivePid() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const auto atom = [c](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  };
  const auto cardinal = [c](xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1), nullptr);
    std::uint32_t v = 0;
    if (r && xcb_get_property_value_length(r) >= 4) std::memcpy(&v, xcb_get_property_value(r), 4);
    std::free(r);
    return v;
  };
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_window_t active = cardinal(root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
  const qint64 pid = active ? cardinal(active, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL) : 0;
  xcb_disconnect(c);
  return pid;
}

QByteArray ClipboardAs(const QString& target) {
  return RunTool("xclip", {"-selection", "clipboard", "-o", "-t", target}).out;
}

QByteArray Png() {
  QImage image(6, 5, QImage::Format_ARGB32);
  image.fill(QColor(10, 200, 30, 128));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

struct Row {
  const char* name;
  QStringList options;  // of the target
  QString text;
  int mode;
  RoundEnd end;
  QString after;              // the target's line afterwards
  QByteArray clipboard = {};  // afterwards; empty: what it held before
  std::function<void()> before = [] {};
  bool holdKeys = false;
  bool picture = false;  // on the clipboard before, instead of a text
};

class GlobalShortcutTest : public Unit1Test {
 protected:
  void SetUp() override {
    reader = OpenSystemClipboardReader(system);
    // Real waits: a read the retry scheme gave up too soon would leave its
    // owner answering a window that is gone.
    Create(system, reader.get(), &waits);
    ASSERT_EQ(form->ShortcutStates()[0], ShortcutGrab::Grabbed);
  }

  // Presses the mode's default key as the user would and waits for the end
  // of the round it starts.
  std::optional<RoundEnd> Press(int mode, bool keepHolding = false) {
    QSignalSpy ended(&form->Shortcuts(), &GlobalShortcuts::roundEnded);
    const QString keys = QStringLiteral("ctrl+alt+%1").arg(mode + 1);
    RunTool("xdotool", {keepHolding ? "keydown" : "key", keys});
    if (!QTest::qWaitFor([&] { return !ended.isEmpty(); }, 10000)) return std::nullopt;
    return ended.first().at(1).value<RoundEnd>();
  }

  // Another program's copy of a text, taken into the editor by the monitor
  // when it is on: a line of its own, converted when "Auto change " is
  // ticked.
  void CopyAndWaitForPickUp(const QByteArray& text) {
    ASSERT_TRUE(CopyByOtherProgram(text, "clipboard"));
    if (!form->cbClipAutoOnOff->isChecked()) return;
    const QString line = QString::fromUtf8(text) + QStringLiteral("\r\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return QString::fromStdU16String(EditorText()).compare(line, Qt::CaseInsensitive) == 0;
        },
        20000))
        << "the monitor never took the copy";
  }

  // Copies the previous clipboard, starts the target, presses the key and
  // checks the target, the clipboard, the keyboard and the editor.
  void RunRow(const Row& row) {
    SCOPED_TRACE(row.name);
    // A text of the row's own: the monitor's pick-up of it shows in the
    // editor, so that the round starts only once the pick-up is over, not
    // when the program has merely not yet heard of the copy.
    const QByteArray before = row.picture ? Png() : QByteArray("previous clipboard of ") + row.name;
    if (row.picture) {
      ASSERT_TRUE(CopyByOtherProgram(before, "clipboard", "image/png"));
    } else {
      ASSERT_NO_FATAL_FAILURE(CopyAndWaitForPickUp(before));
    }
    row.before();
    Settle();
    const QString type = row.picture ? "image/png" : "UTF8_STRING";
    const QByteArray held = ClipboardAs(type);
    ASSERT_FALSE(held.isEmpty());
    const std::u16string editor = EditorText();
    ForgetChanges();
    Target program(target, row.options + QStringList{row.text});
    ASSERT_TRUE(program.WaitReady());
    QSignalSpy notices(&form->Shortcuts(), &GlobalShortcuts::notice);
    EXPECT_EQ(Press(row.mode, row.holdKeys), row.end);
    // Told when nothing was typed; a paste speaks for itself.
    EXPECT_EQ(notices.isEmpty(), row.end == RoundEnd::Pasted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.Text() == row.after; }, 5000))
        << program.Text().toStdString();
    if (!row.clipboard.isEmpty())
      EXPECT_EQ(ClipboardAs("UTF8_STRING"), row.clipboard);
    else
      EXPECT_EQ(ClipboardAs(type), held);
    EXPECT_EQ(KeysDown(), 0);
    // Nothing of the round reaches the editor, whatever the monitor sees.
    QCoreApplication::processEvents();
    Settle();
    EXPECT_EQ(EditorText(), editor);
    EXPECT_EQ(ChangeCount(), 0);
  }

  QtClipboard system;
  QtClock waits;
  std::unique_ptr<ClipboardReader> reader;
  const QString target = QStringLiteral(VELLUMOR_SHORTCUT_TARGET);
};

std::vector<Row> InPlaceRows() {
  const QString text = QStringLiteral("hello wORLD. this is it");
  return {
      {"Sentence case", {}, text, 0, RoundEnd::Pasted, "Hello world. This is it"},
      {"lower case", {}, text, 1, RoundEnd::Pasted, "hello world. this is it"},
      {"UPPER CASE", {}, text, 2, RoundEnd::Pasted, "HELLO WORLD. THIS IS IT"},
      {"Title Case", {}, text, 3, RoundEnd::Pasted, "Hello World. This Is It"},
      {"tOgGle cAsE", {}, text, 4, RoundEnd::Pasted, "HELLO World. THIS IS IT"},
      {"from PRIMARY", {"--primary"}, text, 2, RoundEnd::Pasted, "HELLO WORLD. THIS IS IT"},
      {"a password field",
       {"--password"},
       "secret pass",
       2,
       RoundEnd::NothingToTake,
       "secret pass"},
      {"nothing selected", {"--none"}, text, 2, RoundEnd::NothingToTake, text},
      {"a stale PRIMARY of another program",
       {},
       "mine",
       2,
       RoundEnd::Pasted,
       "MINE",
       {},
       [] { ASSERT_TRUE(CopyByOtherProgram("stale", "primary")); }},
      {"an image on the clipboard before",
       {},
       "pic",
       2,
       RoundEnd::Pasted,
       "PIC",
       {},
       [] {},
       false,
       true},
      {"the shortcut's keys still held",
       {},
       text,
       2,
       RoundEnd::Pasted,
       "HELLO WORLD. THIS IS IT",
       {},
       [] {},
       true},
      {"a terminal known by its pseudo-terminal",
       {"--ptmx", "--primary"},
       "in a pty",
       2,
       RoundEnd::ToClipboard,
       "in a pty",
       "IN A PTY"},
      {"that terminal with nothing in PRIMARY",
       {"--ptmx"},
       "in a pty",
       2,
       RoundEnd::NothingToTake,
       "in a pty"},
  };
}

TEST_F(GlobalShortcutTest, TheSelectionInFrontIsConvertedAndTheClipboardGivenBack) {
  for (const Row& row : InPlaceRows()) RunRow(row);
}

TEST_F(GlobalShortcutTest, TheKeysConvertWithNumLockAndCapsLockOn) {
  RunTool("xdotool", {"key", "Num_Lock", "Caps_Lock"});
  RunRow({"locks on", {}, "locked keys", 2, RoundEnd::Pasted, "LOCKED KEYS"});
  RunTool("xdotool", {"key", "Num_Lock", "Caps_Lock"});
}

TEST_F(GlobalShortcutTest, TheProgramsOwnWindowIsNoTarget) {
  Show();
  Settle();
  SetEditor(u"own text");
  ASSERT_NO_FATAL_FAILURE(CopyAndWaitForPickUp("previous clipboard"));
  Settle();
  const std::u16string editor = EditorText();
  ForgetChanges();
  EXPECT_EQ(Press(2), RoundEnd::NoTarget);
  EXPECT_EQ(EditorText(), editor);
  EXPECT_EQ(ChangeCount(), 0);
  EXPECT_EQ(ClipboardAs("UTF8_STRING"), "previous clipboard");
  EXPECT_EQ(KeysDown(), 0);
}

TEST_F(GlobalShortcutTest, TheExclusionListIsAppliedAfterTheMode) {
  Form2->AppendItem(u"iphone");
  RunRow({"exclusions",
          {},
          "my iphone rocks. iphones too",
          2,
          RoundEnd::Pasted,
          "MY iphone ROCKS. IPHONES TOO"});
}

// The monitor on and "Auto change " ticked after a conversion: the editor
// and the clipboard stay as the round leaves them, the user's.
TEST_F(GlobalShortcutTest, TheMonitorAndTheAutomaticCopyStayOutOfTheRound) {
  ASSERT_TRUE(form->cbClipAutoOnOff->isChecked());
  form->ChangeCaseSelectionClick(form->btnUpper);
  form->cbAutoVellumor->setChecked(true);
  RunRow({"monitor and automatic copy", {}, "some words", 3, RoundEnd::Pasted, "Some Words"});
}

TEST_F(GlobalShortcutTest, InXtermNothingIsTypedAndTheConversionGoesToTheClipboard) {
  QTemporaryDir dir;
  const QString typed = dir.filePath("typed");
  ASSERT_TRUE(CopyByOtherProgram("previous clipboard", "clipboard"));
  QProcess xterm;
  // Raw, so that whatever is typed lands in the file at once, Ctrl+C too.
  xterm.start("xterm", {"-geometry", "40x4+0+0", "-e", "sh", "-c",
                        "stty raw -echo; echo terminal words; exec cat > " + typed});
  ASSERT_TRUE(QTest::qWaitFor([&] { return ActivePid() == xterm.processId(); }, 20000));
  const QString window = QString::fromLatin1(RunTool("xdotool", {"getactivewindow"}).out.trimmed());
  // A double click selects the first word once it is there.
  SelectionOwnerWatch primary("primary");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        RunTool("xdotool",
                {"mousemove", "--window", window, "20", "8", "click", "--repeat", "2", "1"});
        return primary.WaitForOwner(300);
      },
      10000));
  EXPECT_EQ(Press(2), RoundEnd::ToClipboard);
  EXPECT_EQ(ClipboardAs("UTF8_STRING"), "TERMINAL");
  // Kept out of clipboard histories.
  EXPECT_EQ(ClipboardAs("x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(KeysDown(), 0);
  // Typed after the round, the marker comes first in the file: nothing did.
  RunTool("xdotool", {"type", "x"});
  QFile file(typed);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty(); }, 5000));
  file.close();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "x");
  EXPECT_EQ(xterm.state(), QProcess::Running);
  xterm.kill();
  xterm.waitForFinished(5000);
}

// GTK's entry, through zenity: it prints the entry's text at Return.
TEST_F(GlobalShortcutTest, AGtkEntryIsConvertedInPlace) {
  ASSERT_TRUE(CopyByOtherProgram("previous clipboard", "clipboard"));
  QProcess zenity;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("NO_AT_BRIDGE", "1");
  zenity.setProcessEnvironment(environment);
  SelectionOwnerWatch primary("primary");
  zenity.start("zenity", {"--entry", "--entry-text", "gtk words here"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return ActivePid() == zenity.processId(); }, 20000));
  // The entry selects its text as it takes the focus.
  ASSERT_TRUE(primary.WaitForOwner(10000));
  EXPECT_EQ(Press(3), RoundEnd::Pasted);
  EXPECT_EQ(ClipboardAs("UTF8_STRING"), "previous clipboard");
  EXPECT_EQ(KeysDown(), 0);
  RunTool("xdotool", {"key", "Return"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return zenity.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(zenity.readAllStandardOutput(), "Gtk Words Here\n");
}

}  // namespace
}  // namespace vellumor::testing
