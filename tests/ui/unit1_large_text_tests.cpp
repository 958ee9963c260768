// A whole document from another program: 100 MB of text copied with xclip
// is picked up by the monitor without loss, and the window takes input again
// afterwards. Keys typed while a large text goes into the editor, or right
// after, all reach it in their order. How long it takes is measured by the
// window's benchmark.

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "core/CaseModes.h"
#include "core/TextStats.h"
#include "tests/support/QtWait.h"
#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

// ASCII prose in LF lines of about 70 characters, at least `bytes` long, not
// ending in a line break; with what the editor must hold after picking it up
// (CR LF breaks, one CR LF added) and the number of words in it.
struct LargeCopy {
  QByteArray bytes;
  std::u16string editorText;
  size_t words = 0;
};

LargeCopy MakeLargeCopy(qsizetype bytes) {
  static const char* const kWords[] = {"the",   "quick",      "Brown", "fox",  "jumps",  "over",
                                       "lazy",  "dog.",       "A",     "case", "change", "of",
                                       "text!", "mixed-case", "don't", "stop", "x2y"};
  LargeCopy c;
  c.bytes.reserve(bytes + 100);
  c.editorText.reserve(static_cast<size_t>(bytes + bytes / 50 + 100));
  size_t w = 0;
  qsizetype column = 0;
  while (c.bytes.size() < bytes) {
    if (column > 0) {
      const char sep = column > 70 ? '\n' : ' ';
      c.bytes.append(sep);
      if (sep == '\n') c.editorText += u'\r';
      c.editorText += static_cast<char16_t>(sep);
      column = sep == '\n' ? 0 : column + 1;
    }
    // A stride through the list that is prime to its length varies the lines.
    const char* word = kWords[(w * 7) % std::size(kWords)];
    ++w;
    for (const char* p = word; *p; ++p) c.editorText += static_cast<char16_t>(*p);
    c.bytes.append(word);
    column += static_cast<qsizetype>(std::strlen(word));
    ++c.words;
  }
  c.editorText += u"\r\n";
  return c;
}

// The first position where two texts differ, for a failure message that does
// not print 100 MB.
size_t FirstDifference(const std::u16string& a, const std::u16string& b) {
  const auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<size_t>(pa - a.begin());
}

class LargeTextTest : public Unit1Test {
 protected:
  void TearDown() override {
    // xclip serves the text until someone else owns the clipboard; taking it
    // back lets it end with the test.
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    Unit1Test::TearDown();
  }

  QtClipboard clipboard;
};

TEST_F(LargeTextTest, HundredMegabyteCopyIsPickedUpWholeAndTheWindowAnswersAfterwards) {
  Start(clipboard);
  ASSERT_TRUE(form->cbClipAutoOnOff->isChecked());
  ForgetChanges();

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("document.txt"));
  const LargeCopy copy = MakeLargeCopy(100'000'000);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(copy.bytes), copy.bytes.size());
  }

  // Another program copies the file; xclip stays in the background to serve it.
  QProcess xclip;
  xclip.setStandardOutputFile(QProcess::nullDevice());
  xclip.setStandardErrorFile(QProcess::nullDevice());
  xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i", path});
  ASSERT_TRUE(xclip.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ChangeCount() > 0; }, 90000))
      << "the 100 MB copy never reached the editor";
  QCoreApplication::processEvents();
  EXPECT_EQ(ChangeCount(), 1);

  {
    const std::u16string text = EditorText();
    ASSERT_EQ(text.size(), copy.editorText.size());
    EXPECT_TRUE(text == copy.editorText)
        << "first difference at code unit " << FirstDifference(text, copy.editorText);
    EXPECT_EQ(Status(), QStringLiteral("Words: %1 ,  Characters: %2 ,  Spaces: %3")
                            .arg(copy.words)
                            .arg(text.size() - 2)
                            .arg(text.size()));
  }

  // A real click through the X server on "Clear" is handled: the event loop
  // is running again and the window takes input.
  const QPoint at = form->Button1->mapToGlobal(form->Button1->rect().center());
  const ToolResult click = RunTool("xdotool", {"mousemove", "--sync", QString::number(at.x()),
                                               QString::number(at.y()), "click", "1"});
  ASSERT_TRUE(click.finished && click.exitCode == 0) << "xdotool failed";
  ASSERT_EVENTUALLY(form->JvMemo1->document()->isEmpty());
  EXPECT_TRUE(EditorText().empty());
  EXPECT_TRUE(errors.boxes.empty());
}

class TypingDuringLargeStepsTest : public Unit1Test {
 protected:
  // Runs xdotool with args while the window's event loop goes on; tells
  // whether any of the input had to wait for the document meanwhile.
  bool Type(const QStringList& args) {
    bool waited = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { waited = waited || form->JvMemo1->HoldsInput(); });
    probe.start(1);
    const ToolResult r = RunTool("xdotool", args);
    EXPECT_TRUE(r.finished && r.exitCode == 0) << "xdotool failed";
    return waited;
  }
  // Waits until the editor holds the whole text and no input waits, then
  // compares it with what it should be without printing megabytes.
  void ExpectText(const std::u16string& want) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form->JvMemo1->DocumentPending() && !form->JvMemo1->HoldsInput(); }, 30000));
    const std::u16string text = EditorText();
    const size_t tail = std::min<size_t>(want.size(), 16);
    EXPECT_EQ(text.size(), want.size());
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail)),
              want.substr(want.size() - tail));
    EXPECT_TRUE(text == want) << "first difference at code unit " << FirstDifference(text, want);
  }
  FakeClipboard clipboard;
};

std::u16string Upper(const std::u16string& s) { return U(Q(s).toUpper()); }

TEST_F(TypingDuringLargeStepsTest, KeysDuringAndRightAfterAPickUpAConversionAndAnUndoAllGoIn) {
  Start(clipboard);
  form->cbClipAutoOnOff->setChecked(false);
  FocusEditor();
  std::u16string base = MakeLargeCopy(20'000'000).editorText;
  base.resize(base.size() - 2);

  // A 20 MB pick-up, and keys typed while it goes in.
  clipboard.content = base;
  ForgetChanges();
  form->PickUpClipboard();
  const bool movedWaited = Type({"key", "--clearmodifiers", "ctrl+End"});
  const bool typedWaited = Type({"type", "--delay", "5", "ab"});
  EXPECT_TRUE(movedWaited || typedWaited);
  ExpectText(base + u"\r\nab");
  EXPECT_EQ(ChangeCount(), 1 + 2);

  // A conversion by its shortcut, and keys right after it.
  ForgetChanges();
  Type({"key", "--clearmodifiers", "ctrl+3"});
  EXPECT_TRUE(Type({"type", "--delay", "5", "cd"}));
  ExpectText(Upper(base) + u"\r\nABcd\r\n");
  EXPECT_EQ(ChangeCount(), 1 + 2);

  // Undo the typing, then the conversion, and type on at once.
  ForgetChanges();
  Type({"key", "--clearmodifiers", "ctrl+z", "ctrl+z"});
  EXPECT_TRUE(Type({"type", "--delay", "5", "ef"}));
  ExpectText(base + u"\r\nabef");
  EXPECT_EQ(ChangeCount(), 2 + 2);
  EXPECT_TRUE(errors.boxes.empty());
}

TEST_F(TypingDuringLargeStepsTest, AClickKeysAndAWheelTurnDuringAPickUpActAfterItInOrder) {
  Start(clipboard);
  form->cbClipAutoOnOff->setChecked(false);
  FocusButton();
  std::u16string base = MakeLargeCopy(20'000'000).editorText;
  base.resize(base.size() - 2);
  clipboard.content = base;
  form->PickUpClipboard();
  // A click at the start of the editor's first line, keys, a turn of the
  // wheel down, all while the text goes in.
  MemoEditor& memo = *form->JvMemo1;
  const QPoint at = memo.viewport()->mapToGlobal(QPoint(2, 2));
  const bool clickWaited =
      Type({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
  const bool typedWaited = Type({"type", "--delay", "5", "zz"});
  const bool wheelWaited = Type({"click", "5"});
  EXPECT_TRUE(clickWaited || typedWaited || wheelWaited);
  ExpectText(u"zz" + base + u"\r\n");
  EXPECT_TRUE(MemoFocused);
  EXPECT_GT(memo.verticalScrollBar()->value(), 0);
  EXPECT_EQ(ChangeCount(), 1 + 2);
}

std::u16string Lower(const std::u16string& s) { return U(Q(s).toLower()); }

TEST_F(TypingDuringLargeStepsTest, TwoClicksOnALongTextActInTheirOrderAndUndoTakesThemBackInTurn) {
  Start(clipboard);
  form->cbClipAutoOnOff->setChecked(false);
  Form2->AppendItem(u"fox");
  std::u16string base = MakeLargeCopy(20'000'000).editorText;
  SetEditor(base);
  FocusButton();
  base.resize(base.size() - 2);
  // The list's word goes back to lower case after each conversion.
  const std::u16string upper =
      U(Q(Upper(base)).replace(QStringLiteral("FOX"), QStringLiteral("fox")));

  // "UPPER CASE", then at once "lower case": the second click comes while
  // the first one's conversion is under way.
  const auto centre = [](QWidget* w) { return w->mapToGlobal(w->rect().center()); };
  const QPoint up = centre(form->btnUpper);
  const QPoint down = centre(form->btnLower);
  EXPECT_TRUE(Type({"mousemove", "--sync", QString::number(up.x()), QString::number(up.y()),
                    "click", "1", "mousemove", "--sync", QString::number(down.x()),
                    QString::number(down.y()), "click", "1"}));
  ExpectText(Lower(base));
  // Each click: the conversion's notification and the pass's.
  EXPECT_EQ(ChangeCount(), 2 + 2);
  EXPECT_EQ(Status(), Q(StatusText(EditorText())));
  EXPECT_EQ(LastCaseMode, kLowerCase);

  form->JvMemo1->Undo();
  ExpectText(upper);
  form->JvMemo1->Undo();
  ExpectText(base + u"\r\n");
  EXPECT_TRUE(errors.boxes.empty());
}

TEST_F(TypingDuringLargeStepsTest, AChangeTheProgramMakesDuringAConversionComesAfterIt) {
  Start(clipboard);
  form->cbClipAutoOnOff->setChecked(false);
  std::u16string base = MakeLargeCopy(4'000'000).editorText;
  SetEditor(base);
  base.resize(base.size() - 2);

  form->btnUpper->click();
  EXPECT_TRUE(form->JvMemo1->Working());
  form->JvMemo1->setText(u"after");
  EXPECT_EQ(EditorText(), u"after");
  EXPECT_EQ(ChangeCount(), 1 + 1);

  form->JvMemo1->Undo();
  ExpectText(Upper(base) + u"\r\n");
  form->JvMemo1->Undo();
  ExpectText(base + u"\r\n");
  EXPECT_TRUE(errors.boxes.empty());
}

}  // namespace
}  // namespace vellumor::testing
