// The editor's own events in the main window: conversions and their change
// notifications, the status line, Ctrl+A, "Clear" and "Exclude". The clipboard
// is an in-memory one, empty at the start.

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "platform/session/Desktop.h"
#include "platform/tray/TrayIcon.h"
#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

// Drives the main window by clicks and keys and checks what follows in the editor text, the status
// line, the change count and `LastCaseMode`. The clipboard is a fake with no real one behind it,
// so other programs' copies cannot disturb a case. `SetUp` starts the form on that clipboard and
// stops a case early unless the editor is empty. The tests share state with the form through the
// globals `Form2`, whose list steers the conversions, and `LastCaseMode`.
class EditorTest : public Unit1Test {
 protected:
  void SetUp() override {
    Start(clipboard);
    ASSERT_EQ(EditorText(), u"");
  }

  // Uses the mode as an array index, so the buttons must stand in the order of the mode values and
  // `mode` must lie between `kSentenceCase` and `kToggleCase`.
  QPushButton* CaseButton(int mode) const {
    QPushButton* const buttons[] = {form->btnSentence, form->btnLower, form->btnUpper,
                                    form->btnTitle, form->btnToggle};
    return buttons[mode];
  }

  FakeClipboard clipboard;
};

TEST_F(EditorTest, CaseButtonsCarryTheirModeAsTag) {
  // Relies on the mode constants being consecutive; each click must store the same number that the
  // button carries as its tag.
  for (int mode = kSentenceCase; mode <= kToggleCase; ++mode) {
    EXPECT_EQ(TForm1::Tag(CaseButton(mode)), mode);
    SetEditor(u"x");
    Click(CaseButton(mode));
    EXPECT_EQ(LastCaseMode, mode);
  }
}

struct ConversionCase {
  const char* name;
  int mode;
  std::u16string text;
  std::vector<std::u16string> exclusions;
  // The editor's text at each change notification; the last one is final.
  std::vector<std::u16string> notified;
  // "Spaces" is the full length, line breaks included, while "Characters" leaves out a closing
  // line break: "HELLO WORLD\r\n" gives 13 and 11, and "HELLO world" without the break gives 11
  // for both.
  QString status;
};

TEST_F(EditorTest, AConversionNotifiesOnceOrTwiceAndTheStatusLineDescribesTheFinalText) {
  const ConversionCase cases[] = {
      {"upper case, empty list",
       kUpperCase,
       u"hello world",
       {},
       {u"HELLO WORLD\r\n"},
       QStringLiteral("Words: 2 ,  Characters: 11 ,  Spaces: 13")},
      {"upper case, list",
       kUpperCase,
       u"hello world",
       {u"world"},
       {u"HELLO WORLD\r\n", u"HELLO world"},
       QStringLiteral("Words: 2 ,  Characters: 11 ,  Spaces: 11")},
      {"title case drops trailing blank lines",
       kTitleCase,
       u"o'neil  \r\n\r\n",
       {},
       {u"O'Neil\r\n"},
       QStringLiteral("Words: 1 ,  Characters: 6 ,  Spaces: 8")},
      {"sentence case, list unchanged by the pass",
       kSentenceCase,
       u"apple pie",
       {u"apple"},
       {u"Apple pie\r\n", u"apple pie"},
       QStringLiteral("Words: 2 ,  Characters: 9 ,  Spaces: 9")},
      {"toggle case of nothing",
       kToggleCase,
       u"",
       {},
       {u"\r\n"},
       QStringLiteral("Words: 0 ,  Characters: 0 ,  Spaces: 2")},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // `Form2` outlives the row, so items of the row before would otherwise still apply.
    Form2->ExList->clear();
    for (const std::u16string& item : c.exclusions) Form2->AppendItem(item);
    SetEditor(c.text);
    std::vector<std::u16string> seen;
    // Connected only after `SetEditor`, so that loading the row's text is not recorded as a
    // notification of the conversion.
    const QMetaObject::Connection watch = QObject::connect(form->JvMemo1, &MemoEditor::changed,
                                                           [&] { seen.push_back(EditorText()); });
    Click(CaseButton(c.mode));
    // The lambda holds a reference to this row's `seen`, which ends with the iteration; left
    // connected, it would write to a dead vector on the next row.
    QObject::disconnect(watch);
    EXPECT_EQ(seen, c.notified);
    // Needs at least one entry in `notified`, as `back()` on an empty vector is undefined.
    EXPECT_EQ(EditorText(), c.notified.back());
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(LastCaseMode, c.mode);
  }
  EXPECT_TRUE(errors.boxes.empty());
}

TEST_F(EditorTest, AConversionUsesTheListAsTheOpenDialogShowsIt) {
  Click(form->btnExclusion);
  ASSERT_TRUE(Form2->isVisible());
  SetEditor(u"apple pie");
  Click(form->btnUpper);
  EXPECT_EQ(EditorText(), u"APPLE PIE\r\n");
  Form2->AppendItem(u"pie");
  Click(form->btnUpper);
  EXPECT_EQ(EditorText(), u"APPLE pie");
  // With the list empty again no exclusion pass runs, so the next result ends in a line break once
  // more, unlike "APPLE pie" above.
  Form2->ExList->clear();
  Click(form->btnLower);
  EXPECT_EQ(EditorText(), u"apple pie\r\n");
}

struct KeyCase {
  const char* name;
  Qt::KeyboardModifiers modifiers;
  bool selectsAll;
};

// Ctrl alone decides: the rows with it select everything with or without Shift and Alt, and the
// rows without it do not.
TEST_F(EditorTest, CtrlASelectsEverythingWhateverElseIsHeld) {
  const KeyCase cases[] = {
      {"Ctrl+A", Qt::ControlModifier, true},
      {"Ctrl+Shift+A", Qt::ControlModifier | Qt::ShiftModifier, true},
      {"Ctrl+Alt+A", Qt::ControlModifier | Qt::AltModifier, true},
      {"Ctrl+Shift+Alt+A", Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, true},
      {"A", Qt::NoModifier, false},
      {"Shift+A", Qt::ShiftModifier, false},
      {"Alt+A", Qt::AltModifier, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetEditor(u"one\r\ntwo");
    FocusEditor();
    // Starts with the cursor at the end and nothing selected, so a full selection afterwards can
    // only come from the key.
    form->JvMemo1->moveCursor(QTextCursor::End);
    QTest::keyClick(form->JvMemo1, Qt::Key_A, c.modifiers);
    if (c.selectsAll) {
      EXPECT_EQ(form->JvMemo1->selectedText(), u"one\r\ntwo");
      EXPECT_EQ(EditorText(), u"one\r\ntwo") << "the key is consumed";
      EXPECT_EQ(ChangeCount(), 0);
    } else {
      EXPECT_NE(form->JvMemo1->selectedText(), u"one\r\ntwo") << "the key is not intercepted";
    }
  }
  // Plain A and Shift+A reach the editor as typing.
  SetEditor(u"x");
  form->JvMemo1->moveCursor(QTextCursor::End);
  QTest::keyClick(form->JvMemo1, 'a');
  QTest::keyClick(form->JvMemo1, 'A', Qt::ShiftModifier);
  EXPECT_EQ(EditorText(), u"xaA");
  // One notification for each typed letter; letters typed in the rows above must not be counted
  // here.
  EXPECT_EQ(ChangeCount(), 2);
}

TEST_F(EditorTest, ClearEmptiesTheEditorRefreshesTheStatusAndCopiesNothing) {
  SetEditor(u"some words");
  Click(form->btnTitle);
  ASSERT_EQ(Status(), QStringLiteral("Words: 2 ,  Characters: 10 ,  Spaces: 12"));
  Click(form->cbAutoVellumor);
  // Ticking "Auto change " has just made a copy of its own, so the baseline is taken after it and
  // only a copy made by "Clear" would raise the count.
  const size_t copies = clipboard.written.size();
  ForgetChanges();
  Click(form->Button1);
  EXPECT_EQ(EditorText(), u"");
  EXPECT_EQ(Status(), QStringLiteral("Words: 0 ,  Characters: 0 ,  Spaces: 0"));
  // The status line has gone to zero without a change notification, so "Clear" cannot depend on
  // that signal to refresh it.
  EXPECT_EQ(ChangeCount(), 0);
  EXPECT_EQ(clipboard.written.size(), copies);
  EXPECT_EQ(LastCaseMode, kTitleCase);
}

TEST_F(EditorTest, ExcludeShowsTheDialogWithoutBlockingTheMainWindow) {
  Form2->AppendItem(u"kept");
  Click(form->btnExclusion);
  ASSERT_TRUE(Form2->isVisible());
  EXPECT_FALSE(Form2->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The window manager activates windows in its own time, so the focus is waited for, not read
  // once.
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == Form2; }, 5000));
  const QPoint placed = Form2->pos();

  // The main window goes on working while the dialog is open.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  SetEditor(u"a kept word");
  Click(form->btnUpper);
  // "kept" stays in lower case as the listed word, and the exclusion pass has dropped the final
  // line break.
  EXPECT_EQ(EditorText(), u"A kept WORD");

  // Pressing it again only brings the same dialog to the front.
  TForm2* const dialog = Form2;
  Click(form->btnExclusion);
  // The same pointer, items and position show that the second press reused the dialog and did not
  // build or place a new one.
  EXPECT_EQ(Form2, dialog);
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == Form2; }, 5000));
  EXPECT_EQ(Form2->Items(), std::vector<std::u16string>{u"kept"});
  EXPECT_EQ(Form2->pos(), placed);
  EXPECT_EQ(EditorText(), u"A kept WORD");
}

TEST_F(EditorTest, TheLinkBarOpensTheMakersAddresses) {
  QStringList opened;
  // Collects the addresses in click order, so that no browser or mail program is started.
  SetUrlOpener([&](const QString& url) { opened << url; });
  form->resize(900, 450);
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->width() == 900; }, 5000));
  Click(form->JvLabel1);
  Click(form->JvLabel2);
  Click(form->SpeedButton1);
  // The recorder refers to the local `opened`, so it must be taken out before that list goes out
  // of scope.
  SetUrlOpener({});
  const QString mail = QStringLiteral("mailto:") + QLatin1String(kFeedbackAddress);
  EXPECT_EQ(opened,
            (QStringList{mail + QStringLiteral("?subject=Vellumor"),
                         mail + QStringLiteral("?subject=Tindrel"), QLatin1String(kHomePageUrl)}));
  EXPECT_TRUE(MemoFocused) << "the picture button takes no focus";
}

}  // namespace
}  // namespace vellumor::testing
