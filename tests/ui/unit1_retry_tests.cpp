// The clipboard retry scheme as the main window runs it, against a clipboard
// that another program holds open. Waits are recorded, never slept.

#include <QCheckBox>
#include <QPushButton>

#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

const std::vector<int> kAllWaits = {250, 500, 750, 1000, 1250};
// The program file is unit1_retry_tests: its name up to the first full stop,
// the first letter kept, the rest lowered.
const QString kCaption = QStringLiteral("unit1_retry_tests");
const QString kCannotSet = QStringLiteral("Cannot set clipboard.");

class RetryTest : public Unit1Test {
 protected:
  FakeClipboard clipboard;
};

struct HeldOpenCase {
  const char* name;
  int heldForMs;
  std::vector<int> waits;
  bool fails;
};

TEST_F(RetryTest, StartUpPickUpWaitsForAClipboardHeldOpen) {
  const HeldOpenCase cases[] = {
      // Attempts at 0, 250, 750 fail; the fourth, at 1500 ms, gets through.
      {"held for one second", 1000, {250, 500, 750}, false},
      {"held just past the last attempt", 3751, kAllWaits, true},
      {"held for ever", 1 << 30, kAllWaits, true},
  };
  for (const HeldOpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    errors.boxes.clear();
    clock.waits.clear();
    clipboard.SetByOtherProgram(u"hello");
    clipboard.heldOpen = [this, held = c.heldForMs] { return clock.Elapsed() < held; };
    Start(clipboard);
    EXPECT_EQ(clock.waits, c.waits);
    EXPECT_TRUE(form->isVisible()) << "the window is shown whatever the show handler met";
    if (c.fails) {
      ASSERT_EQ(errors.boxes.size(), 1u);
      EXPECT_EQ(errors.boxes[0].caption, kCaption);
      EXPECT_EQ(errors.boxes[0].message, kCannotSet);
      EXPECT_EQ(EditorText(), u"");
      EXPECT_EQ(Status(), QString());
    } else {
      EXPECT_TRUE(errors.boxes.empty());
      EXPECT_EQ(EditorText(), u"hello\r\n");
      EXPECT_TRUE(QTest::qWaitFor([] { return MemoFocused; }, 5000));
    }
    Destroy();
  }
}

// The user's text is not lost to a clipboard that cannot be read: the editor
// and its status line stay as they were, and the error is shown.
TEST_F(RetryTest, AFailedPickUpKeepsTheEditorsTextAndStatus) {
  clipboard.SetByOtherProgram(u"old text");
  Start(clipboard);
  ASSERT_EQ(Status(), QStringLiteral("Words: 2 ,  Characters: 8 ,  Spaces: 10"));
  ForgetChanges();
  clipboard.SetByOtherProgram(u"new");
  Click(form->cbClipAutoOnOff);
  clipboard.failReads = ClipboardMaxAttempts;
  Click(form->cbClipAutoOnOff);  // on again: picks up at once
  EXPECT_EQ(clock.waits, kAllWaits);
  ASSERT_EQ(errors.boxes.size(), 1u);
  EXPECT_EQ(errors.boxes[0].message, kCannotSet);
  EXPECT_EQ(EditorText(), u"old text\r\n");
  EXPECT_EQ(ChangeCount(), 0);
  EXPECT_EQ(Status(), QStringLiteral("Words: 2 ,  Characters: 8 ,  Spaces: 10"));
  EXPECT_TRUE(form->cbClipAutoOnOff->isChecked());
  EXPECT_TRUE(form->JvClipboardMonitor1->Enabled()) << "the monitor stays as the switch set it";
}

struct CopyCase {
  const char* name;
  int failures;
  std::vector<int> waits;
  bool fails;
};

TEST_F(RetryTest, ClipboardButtonRetriesTheCopy) {
  const CopyCase cases[] = {
      {"first attempt", 0, {}, false},
      {"two failures", 2, {250, 500}, false},
      {"five failures", 5, kAllWaits, false},
      {"six failures", 6, kAllWaits, true},
  };
  Start(clipboard);
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetEditor(u"Abc\r\n");
    form->JvMemo1->moveCursor(QTextCursor::End);
    errors.boxes.clear();
    clock.waits.clear();
    clipboard.written.clear();
    clipboard.failWrites = c.failures;
    Click(form->btnClipFormat);
    EXPECT_EQ(clock.waits, c.waits);
    EXPECT_EQ(clipboard.written.size(), c.fails ? 0u : 1u);
    ASSERT_EQ(errors.boxes.size(), c.fails ? 1u : 0u);
    if (c.fails) {
      EXPECT_EQ(errors.boxes[0].message, kCannotSet);
    }
    // Selected once before the attempts, and still selected after a failure.
    EXPECT_EQ(form->JvMemo1->selectedText(), u"Abc\r\n");
    EXPECT_EQ(ChangeCount(), 0);
  }
}

TEST_F(RetryTest, AFailedAutomaticCopyReportsAndTheConversionGoesOn) {
  Start(clipboard);
  SetEditor(u"abc");
  Click(form->btnLower);
  const QString before = Status();
  Click(form->cbAutoVellumor);
  ASSERT_TRUE(errors.boxes.empty());
  FocusButton();
  clipboard.failWrites = ClipboardMaxAttempts;
  Click(form->btnUpper);
  ASSERT_EQ(errors.boxes.size(), 1u);
  EXPECT_EQ(errors.boxes[0].message, kCannotSet);
  EXPECT_EQ(EditorText(), u"ABC\r\n");
  // The error left the change handler before its status-line step.
  EXPECT_EQ(Status(), before);
}

TEST_F(RetryTest, NestedAccessesKeepTheirOwnCounts) {
  Start(clipboard);
  Click(form->cbAutoVellumor);
  LastCaseMode = kUpperCase;
  FocusButton();
  clock.waits.clear();
  clipboard.written.clear();
  clipboard.SetByOtherProgram(u"x");
  clipboard.failReads = 1;
  clipboard.failWrites = 2;
  // The pick-up fails once; its add then runs the automatic copy, which fails
  // twice on its own count.
  Click(form->cbClipAutoOnOff);
  Click(form->cbClipAutoOnOff);
  EXPECT_EQ(clock.waits, (std::vector<int>{250, 250, 500}));
  EXPECT_EQ(EditorText(), u"x\r\n");
  EXPECT_EQ(clipboard.written, std::vector<std::u16string>{u"x\r\n"});
  EXPECT_TRUE(errors.boxes.empty());
}

}  // namespace
}  // namespace vellumor::testing
