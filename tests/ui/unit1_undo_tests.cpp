// Undo in the editor: a conversion, a pick-up from the clipboard and "Clear"
// are each one step, with Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y; typing undoes as
// before; each undo raises one change notification; the history is bounded.
// And the view: a conversion keeps the scroll position and the caret, a
// pick-up starts at the top.

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "platform/editor/WholeTextHistory.h"
#include "tests/support/QtWait.h"
#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

class UndoTest : public Unit1Test {
 protected:
  void SetUp() override {
    Start(clipboard);
    form->cbClipAutoOnOff->setChecked(false);
    ForgetChanges();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(form->JvMemo1, key, modifiers);
  }
  void Undo() { Key(Qt::Key_Z); }
  void Redo() { Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
  void RedoY() { Key(Qt::Key_Y); }
  // Another program's copy, taken up as the monitor does.
  void PickUp(const std::u16string& text) {
    clipboard.content = text;
    form->PickUpClipboard();
    EXPECT_EVENTUALLY(EditorText() == text + u"\r\n");
  }
  FakeClipboard clipboard;
};

TEST_F(UndoTest, EachWholeTextReplacementIsOneStepBackAndForth) {
  struct Case {
    const char* what;
    std::function<void()> act;
    std::u16string after;
  };
  const Case cases[] = {
      {"a conversion", [this] { Click(form->btnUpper); }, u"HELLO WORLD\r\n"},
      {"a conversion and its exclusion pass",
       [this] {
         Form2->AppendItem(u"world");
         Click(form->btnUpper);
       },
       u"HELLO world"},
      {"a pick-up", [this] { PickUp(u"copied"); }, u"copied\r\n"},
      {"Clear", [this] { Click(form->Button1); }, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form2->miDeleteAllClick(nullptr);
    SetEditor(u"hello world");
    c.act();
    ASSERT_EQ(EditorText(), c.after);
    FocusEditor();
    ForgetChanges();
    Undo();
    EXPECT_EQ(EditorText(), u"hello world");
    EXPECT_EQ(ChangeCount(), 1);
    EXPECT_TRUE(Status().startsWith(QStringLiteral("Words: 2 ,  Characters: 11 ,")))
        << Status().toStdString();
    Redo();
    EXPECT_EQ(EditorText(), c.after);
    EXPECT_EQ(ChangeCount(), 2);
    Undo();
    EXPECT_EQ(EditorText(), u"hello world");
    RedoY();
    EXPECT_EQ(EditorText(), c.after);
    EXPECT_EQ(ChangeCount(), 4);
  }
}

TEST_F(UndoTest, TypingIsUndoneAsBeforeThenTheConversionUnderIt) {
  SetEditor(u"draft");
  Click(form->btnLower);
  ASSERT_EQ(EditorText(), u"draft\r\n");
  FocusEditor();
  form->JvMemo1->moveCursor(QTextCursor::End);
  QTest::keyClicks(form->JvMemo1, QStringLiteral("more"));
  ASSERT_EQ(EditorText(), u"draft\r\nmore");
  ForgetChanges();
  Undo();
  EXPECT_EQ(EditorText(), u"draft\r\n");
  EXPECT_EQ(ChangeCount(), 1);
  Undo();
  EXPECT_EQ(EditorText(), u"draft");
  // Redo brings the conversion back, then the typing.
  Redo();
  EXPECT_EQ(EditorText(), u"draft\r\n");
  // Typed after an undo: what was undone cannot come back.
  Undo();
  QTest::keyClicks(form->JvMemo1, QStringLiteral("x"));
  const std::u16string typed = EditorText();
  Redo();
  EXPECT_EQ(EditorText(), typed);
}

TEST_F(UndoTest, APickUpReplacingADraftCanBeUndone) {
  FocusEditor();
  QTest::keyClicks(form->JvMemo1, QStringLiteral("my draft"));
  PickUp(u"someone else's copy");
  ASSERT_EQ(EditorText(), u"someone else's copy\r\n");
  Undo();
  EXPECT_EQ(EditorText(), u"my draft");
}

TEST_F(UndoTest, TheLastTwentyStepsAreKept) {
  SetEditor(u"step 0");
  for (int i = 1; i <= 25; ++i) SetEditor(u"step " + U(QString::number(i)));
  FocusEditor();
  int undone = 0;
  while (form->JvMemo1->CanUndo()) {
    Undo();
    ++undone;
    ASSERT_LE(undone, 30);
  }
  EXPECT_EQ(undone, 20);
  EXPECT_EQ(EditorText(), u"step 5");
}

TEST(WholeTextHistoryTest, MemoryIsBoundedOldestFirst) {
  // 10 bytes a step at most 25 bytes: two steps fit.
  WholeTextHistory history(20, 25);
  history.Record(u"aaaaa");
  history.Record(u"bbbbb");
  history.Record(u"ccccc");
  EXPECT_EQ(history.UndoSteps(), 2u);
  EXPECT_LE(history.Bytes(), 25u);
  EXPECT_EQ(history.Undo(u"ddddd"), u"ccccc");
  // The redo's text counts too: the oldest step went for it.
  EXPECT_EQ(history.UndoSteps(), 1u);
  EXPECT_EQ(history.RedoSteps(), 1u);
  EXPECT_EQ(history.Undo(u"ccccc"), u"bbbbb");
  EXPECT_FALSE(history.CanUndo());
  // A text beyond the whole bound is not kept.
  history.Record(std::u16string(20, u'x'));
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.Bytes(), 0u);
  EXPECT_EQ(WholeTextHistory::kMaxSteps, 20u);
  EXPECT_EQ(WholeTextHistory::kMaxBytes, std::size_t{256} << 20);
}

class ViewTest : public UndoTest {};

std::u16string ManyLines(int n) {
  std::u16string text;
  for (int i = 0; i < n; ++i) text += u"line number " + U(QString::number(i)) + u" of many\r\n";
  return text;
}

TEST_F(ViewTest, AConversionKeepsTheScrollPositionAndTheCaret) {
  SetEditor(ManyLines(300));
  MemoEditor& memo = *form->JvMemo1;
  QScrollBar* bar = memo.verticalScrollBar();
  // The document is built from the event loop.
  ASSERT_EVENTUALLY(bar->maximum() > 100);
  bar->setValue(150);
  QTextCursor cursor = memo.textCursor();
  cursor.setPosition(memo.document()->findBlockByNumber(160).position() + 5);
  memo.setTextCursor(cursor);
  bar->setValue(150);
  const int caret = memo.textCursor().position();
  for (QPushButton* button : {form->btnUpper, form->btnTitle, form->btnLower}) {
    SCOPED_TRACE(button->text().toStdString());
    Click(button);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 150);
    EXPECT_EQ(memo.textCursor().position(), caret);
  }
  // Undoing it keeps them too.
  FocusEditor();
  bar->setValue(150);
  Undo();
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 150);
}

TEST_F(ViewTest, TheCaretIsClampedToTheShorterText) {
  SetEditor(u"abc   \r\n\r\n   ");
  QTextCursor cursor = form->JvMemo1->textCursor();
  cursor.movePosition(QTextCursor::End);
  form->JvMemo1->setTextCursor(cursor);
  Click(form->btnUpper);
  ASSERT_EQ(EditorText(), u"ABC\r\n");
  EXPECT_EQ(form->JvMemo1->textCursor().position(),
            form->JvMemo1->document()->characterCount() - 1);
}

TEST_F(ViewTest, APickUpStartsAtTheTop) {
  SetEditor(ManyLines(300));
  MemoEditor& memo = *form->JvMemo1;
  memo.moveCursor(QTextCursor::End);
  memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
  PickUp(ManyLines(200));
  QCoreApplication::processEvents();
  EXPECT_EQ(memo.verticalScrollBar()->value(), 0);
  EXPECT_EQ(memo.textCursor().position(), 0);
}

// Lines long enough to wrap in the editor, each starting with its number.
std::u16string WrappedLines(size_t units) {
  std::u16string text;
  text.reserve(units + 200);
  const std::u16string words =
      u" the quick brown fox jumps over the lazy dog and turns back to look at it once more";
  for (int i = 0; text.size() < units; ++i) {
    text += u"L";
    text += U(QString::number(i).rightJustified(6, QLatin1Char('0')));
    text += words;
    text += words;
    text += u"\r\n";
  }
  return text;
}

// Where the view stands: the line at the top, which of its wrapped rows is
// the top one, and whether the caret is on screen.
struct TopOfView {
  int line = -1;
  int row = -1;
  bool operator==(const TopOfView&) const = default;
};

TopOfView Top(MemoEditor& memo) {
  const QTextCursor at = memo.cursorForPosition(QPoint(4, 2));
  const QTextBlock block = at.block();
  return {block.blockNumber(),
          block.layout()->lineForTextPosition(at.position() - block.position()).lineNumber()};
}

bool CaretOnScreen(MemoEditor& memo) {
  return memo.viewport()->rect().contains(memo.cursorRect().center());
}

class WrappedViewTest : public ViewTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void Settled() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form->JvMemo1->DocumentPending() && !form->JvMemo1->HoldsInput(); }, 30000));
    QCoreApplication::processEvents();
  }
  // Pages down, as a reader would, until the given line is at the top, then
  // selects a word a few rows lower.
  void ReadDownTo(int line) {
    MemoEditor& memo = *form->JvMemo1;
    FocusEditor();
    while (Top(memo).line < line) {
      QTest::keyClick(&memo, Qt::Key_PageDown);
      QCoreApplication::processEvents();
    }
    QTextCursor word = memo.cursorForPosition(QPoint(30, memo.fontMetrics().lineSpacing() * 6));
    word.select(QTextCursor::WordUnderCursor);
    memo.setTextCursor(word);
    QCoreApplication::processEvents();
  }
};

TEST_P(WrappedViewTest, AConversionAndAnUndoKeepTheFirstVisibleLineWithWrappedLines) {
  MemoEditor& memo = *form->JvMemo1;
  SetEditor(WrappedLines(GetParam()));
  Settled();
  ReadDownTo(GetParam() > 5'000'000 ? 49 : 119);
  const TopOfView top = Top(memo);
  ASSERT_GT(top.row, -1);
  ASSERT_TRUE(memo.textCursor().hasSelection());
  const int anchor = memo.textCursor().anchor();
  const int position = memo.textCursor().position();
  ASSERT_TRUE(CaretOnScreen(memo));
  struct Step {
    const char* what;
    Qt::Key key;
  };
  for (const Step step :
       {Step{"Ctrl+3", Qt::Key_3}, Step{"Ctrl+Z", Qt::Key_Z}, Step{"Ctrl+2", Qt::Key_2}}) {
    SCOPED_TRACE(step.what);
    QTest::keyClick(&memo, step.key, Qt::ControlModifier);
    Settled();
    EXPECT_EQ(Top(memo).line, top.line);
    EXPECT_EQ(Top(memo).row, top.row);
    EXPECT_EQ(memo.textCursor().anchor(), anchor);
    EXPECT_EQ(memo.textCursor().position(), position);
    EXPECT_TRUE(CaretOnScreen(memo));
  }
}

TEST_F(WrappedViewTest, WhileALargeConversionGoesInTheViewShowsTheOldTextOrTheNewInPlace) {
  MemoEditor& memo = *form->JvMemo1;
  SetEditor(WrappedLines(20'000'000));
  Settled();
  // Far below what the first slices of the new text hold.
  QScrollBar* bar = memo.verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  FocusEditor();
  // A caret that does not blink keeps every picture of one text the same.
  QApplication::setCursorFlashTime(0);
  QCoreApplication::processEvents();
  const QImage before = memo.viewport()->grab().toImage();
  std::vector<QImage> seen;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (memo.Building()) seen.push_back(memo.viewport()->grab().toImage());
  });
  probe.start(0);
  QTest::keyClick(&memo, Qt::Key_3, Qt::ControlModifier);
  Settled();
  probe.stop();
  const QImage after = memo.viewport()->grab().toImage();
  QApplication::setCursorFlashTime(1000);
  ASSERT_FALSE(seen.empty()) << "the conversion was built at once";
  EXPECT_NE(before, after);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i] == before || seen[i] == after) << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, WrappedViewTest, ::testing::Values(1'000'000, 20'000'000),
                         [](const auto& info) {
                           return std::to_string(info.param / 1'000'000) + "MB";
                         });

}  // namespace
}  // namespace vellumor::testing
