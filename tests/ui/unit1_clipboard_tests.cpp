// The editor and the system clipboard in both directions: the monitor switch,
// the "Clipboard" button, "Auto change " and the own-copy rule. xclip is the
// other program; our writes are counted by a pass-through recorder in front of
// the real clipboard. Each case runs twice: the pick-up reading through that
// clipboard (Qt's, which blocks), and through the program's X11 reader on the
// event loop's clock.

#include <QCheckBox>
#include <QPushButton>

#include "platform/session/QtClock.h"
#include "platform/x11/X11ClipboardReader.h"
#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

enum class Reading { ThroughTheClipboard, X11Reader };

class ClipboardTest : public Unit1Test, public ::testing::WithParamInterface<Reading> {
 protected:
  void SetUp() override {
    // A known start: text from another program, which the start picks up.
    OtherProgramCopies("start");
    if (GetParam() == Reading::X11Reader) {
      x11 = X11ClipboardReader::Open();
      ASSERT_TRUE(x11) << "no X display";
      Create(clipboard, x11.get(), &clock);
    } else {
      Create(clipboard);
    }
    Show();
    Settle();
    ASSERT_EQ(EditorText(), u"start\r\n");
    ForgetChanges();
  }

  int Copies() const { return static_cast<int>(clipboard.written.size()); }

  QtClipboard system;
  FakeClipboard clipboard{&system};
  QtClock clock;
  std::unique_ptr<X11ClipboardReader> x11;
};

INSTANTIATE_TEST_SUITE_P(Reading, ClipboardTest,
                         ::testing::Values(Reading::ThroughTheClipboard, Reading::X11Reader),
                         [](const auto& info) {
                           return info.param == Reading::X11Reader ? "X11Reader"
                                                                   : "ThroughTheClipboard";
                         });

TEST_P(ClipboardTest, SwitchOnTakesEveryCopyOfAnotherProgram) {
  for (const char* text : {"abc", "second copy", "abc"}) {
    SCOPED_TRACE(text);
    ForgetChanges();
    OtherProgramCopies(text);
    EXPECT_EQ(EditorText(), U(QString::fromUtf8(text)) + u"\r\n");
    EXPECT_EQ(ChangeCount(), 1);
  }
  EXPECT_EQ(Status(), QStringLiteral("Words: 1 ,  Characters: 3 ,  Spaces: 5"));
  EXPECT_EQ(Copies(), 0);
}

TEST_P(ClipboardTest, SwitchOffIgnoresCopiesUntilTurnedOnAgain) {
  Click(form->cbClipAutoOnOff);
  ASSERT_FALSE(form->cbClipAutoOnOff->isChecked());
  EXPECT_FALSE(form->JvClipboardMonitor1->Enabled());
  EXPECT_EQ(EditorText(), u"start\r\n") << "turning the switch off keeps the text";

  OtherProgramCopies("later");
  OtherProgramPastes();
  EXPECT_EQ(EditorText(), u"start\r\n");
  EXPECT_EQ(ChangeCount(), 0);

  // Turning it on takes the clipboard's current text at once.
  Click(form->cbClipAutoOnOff);
  Settle();
  EXPECT_TRUE(form->JvClipboardMonitor1->Enabled());
  EXPECT_EQ(EditorText(), u"later\r\n");
  EXPECT_EQ(ChangeCount(), 1);
  // A change made by the program, as the settings restore makes it, acts the same.
  form->cbClipAutoOnOff->setChecked(false);
  EXPECT_FALSE(form->JvClipboardMonitor1->Enabled());
}

TEST_P(ClipboardTest, ClipboardButtonCopiesTheWholeTextWithThePlatformsLineBreaks) {
  for (bool switchOn : {true, false}) {
    SCOPED_TRACE(switchOn ? "switch on" : "switch off");
    form->cbClipAutoOnOff->setChecked(switchOn);
    SetEditor(u"Abc\r\ndef\r\n");
    clipboard.written.clear();
    Click(form->btnClipFormat);
    EXPECT_EQ(OtherProgramPastes(), QByteArray("Abc\ndef\n"));
    EXPECT_EQ(clipboard.written, std::vector<std::u16string>{u"Abc\r\ndef\r\n"});
    EXPECT_EQ(EditorText(), u"Abc\r\ndef\r\n");
    const QTextCursor cursor = form->JvMemo1->textCursor();
    EXPECT_EQ(cursor.selectionStart(), 0);
    EXPECT_EQ(form->JvMemo1->selectedText(), u"Abc\r\ndef\r\n");
    EXPECT_EQ(ChangeCount(), 0);
  }
}

TEST_P(ClipboardTest, ClipboardButtonWithAnEmptyEditorLeavesTheClipboardAlone) {
  Click(form->Button1);
  ASSERT_EQ(EditorText(), u"");
  OtherProgramCopies("kept");
  ASSERT_EQ(EditorText(), u"kept\r\n");
  Click(form->Button1);
  Click(form->btnClipFormat);
  EXPECT_EQ(OtherProgramPastes(), QByteArray("kept"));
  EXPECT_EQ(Copies(), 0);
}

TEST_P(ClipboardTest, TickingAutoChangeCopiesAtOnceAndUntickingDoesNot) {
  ASSERT_EQ(LastCaseMode, -1);
  Click(form->cbAutoVellumor);
  EXPECT_EQ(clipboard.written, std::vector<std::u16string>{u"start\r\n"});
  EXPECT_EQ(OtherProgramPastes(), QByteArray("start\n"));
  Click(form->cbAutoVellumor);
  EXPECT_EQ(Copies(), 1);
  EXPECT_EQ(EditorText(), u"start\r\n") << "our own copy never comes back";
  EXPECT_EQ(ChangeCount(), 0);
}

struct AutoCopyCase {
  const char* name;
  int lastMode;
  bool editorFocused;
  bool copies;
};

// With "Auto change " ticked, a pick-up copies the text back only once a mode
// has been applied and while the editor does not hold the focus.
TEST_P(ClipboardTest, PickUpCopiesBackOnlyOnceAModeIsAppliedAndTheEditorIsNotFocused) {
  const AutoCopyCase cases[] = {
      {"no mode applied yet", -1, false, false},
      {"editor focused", kUpperCase, true, false},
      {"focus on a button", kUpperCase, false, true},
      {"focus on a button, sentence case", kSentenceCase, false, true},
  };
  Click(form->cbAutoVellumor);
  for (const AutoCopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    LastCaseMode = c.lastMode;
    if (c.editorFocused)
      FocusEditor();
    else
      FocusButton();
    clipboard.written.clear();
    ForgetChanges();
    OtherProgramCopies("x y");
    const QByteArray pasted = OtherProgramPastes();
    EXPECT_EQ(EditorText(), u"x y\r\n");
    EXPECT_EQ(ChangeCount(), 1) << "the editor is loaded once and never reloaded";
    if (c.copies) {
      EXPECT_EQ(clipboard.written, std::vector<std::u16string>{u"x y\r\n"});
      EXPECT_EQ(pasted, QByteArray("x y\n"));
    } else {
      EXPECT_EQ(Copies(), 0);
      EXPECT_EQ(pasted, QByteArray("x y"));
    }
  }
}

TEST_P(ClipboardTest, TypingNeverCopies) {
  Click(form->cbAutoVellumor);
  LastCaseMode = kLowerCase;
  FocusEditor();
  clipboard.written.clear();
  QTest::keyClicks(form->JvMemo1, QStringLiteral("typed"));
  EXPECT_EQ(ChangeCount(), 5);
  EXPECT_EQ(Copies(), 0);
}

struct OwnCopyCase {
  const char* name;
  std::vector<std::u16string> exclusions;
  int notificationsPerClick;
};

// "Auto change " ticked and the switch on: every conversion copies its result
// once per change notification, the clipboard ends with the final text, and
// none of our own copies is taken back into the editor, however many there are.
TEST_P(ClipboardTest, OwnCopiesNeverEchoBackIntoTheEditor) {
  const OwnCopyCase cases[] = {
      {"empty exclusion list", {}, 1},
      {"exclusion list with an item", {u"world"}, 2},
  };
  Click(form->cbAutoVellumor);
  for (const OwnCopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::u16string& item : c.exclusions) Form2->AppendItem(item);
    OtherProgramCopies("Hello World");
    ASSERT_EQ(EditorText(), u"Hello World\r\n");
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(round);
      const bool upper = round % 2 == 0;
      clipboard.written.clear();
      ForgetChanges();
      Click(upper ? form->btnUpper : form->btnLower);
      const std::u16string converted = upper ? u"HELLO WORLD\r\n" : u"hello world\r\n";
      // The exclusion pass always sets a text of its own: it drops the final line break.
      const std::u16string final =
          c.exclusions.empty() ? converted : (upper ? u"HELLO world" : u"hello world");
      const int notifications = c.notificationsPerClick;
      EXPECT_EQ(OtherProgramPastes(),
                QString::fromStdU16String(final).replace("\r\n", "\n").toUtf8());
      EXPECT_EQ(EditorText(), final);
      EXPECT_EQ(ChangeCount(), notifications);
      ASSERT_EQ(Copies(), notifications);
      EXPECT_EQ(clipboard.written.front(), converted);
      EXPECT_EQ(clipboard.written.back(), final);
    }
    Form2->ExList->clear();
  }
}

}  // namespace
}  // namespace vellumor::testing
