// The global shortcuts of the main window in a real X session: another
// program has the focus, the key converts its selection in place, and the
// clipboard it held before is given back. Each row checks what the target
// shows and what the clipboard holds afterwards.

#include <xcb/xcb.h>

#include <QProcess>
#include <QSignalSpy>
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

  QtClipboard system;
  QtClock waits;
  std::unique_ptr<ClipboardReader> reader;
  const QString target = QStringLiteral(VELLUMOR_SHORTCUT_TARGET);
};

struct Row {
  const char* name;
  QStringList options;  // of the target
  QString text;
  int mode;
  RoundEnd end;
  QString after;         // the target's line afterwards
  QByteArray clipboard;  // afterwards; empty: what it held before
  std::function<void()> before = [] {};
  bool holdKeys = false;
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
  for (const Row& row : InPlaceRows()) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(CopyByOtherProgram("previous clipboard", "clipboard"));
    row.before();
    Settle();
    const std::u16string editor = EditorText();
    ForgetChanges();
    Target program(target, row.options + QStringList{row.text});
    ASSERT_TRUE(program.WaitReady());
    EXPECT_EQ(Press(row.mode, row.holdKeys), row.end);
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.Text() == row.after; }, 5000))
        << program.Text().toStdString();
    const QByteArray expected = row.clipboard.isEmpty() ? "previous clipboard" : row.clipboard;
    EXPECT_EQ(ClipboardAs("UTF8_STRING"), expected);
    EXPECT_EQ(KeysDown(), 0);
    // Nothing of the round reaches the editor, whatever the monitor sees.
    QCoreApplication::processEvents();
    Settle();
    EXPECT_EQ(EditorText(), editor);
    EXPECT_EQ(ChangeCount(), 0);
  }
}

}  // namespace
}  // namespace vellumor::testing
