// The editor behind JvMemo1: its text, its change notifications, its copy,
// its focus reports, driven as a caller and as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/CaseModes.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/editor/MemoEditor.h"
#include "platform/window/ErrorBox.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/FakeClipboard.h"
#include "tests/support/QtWait.h"
#include "tests/support/XTools.h"

namespace vellumor {
namespace {

std::string Show(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

// What the document itself holds, breaks written as CR LF: the reference the
// editor's kept text must always agree with.
std::u16string DocumentText(const MemoEditor& e) {
  return e.document()
      ->toRawText()
      .replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"))
      .toStdU16String();
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&editor, &MemoEditor::changed, [this] {
      ++notifications;
      seen.push_back(editor.text());
    });
  }

  void ShowAndFocus() {
    editor.resize(300, 200);
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  }

  MemoEditor editor;
  int notifications = 0;
  std::vector<std::u16string> seen;  // text() as each handler saw it
  testing::ErrorBoxRecorder errors;
};

// ---- The notification table ----------------------------------------------

struct Step {
  std::function<void(MemoEditor&)> op;
  int notifications;     // raised by this step
  std::u16string after;  // text() afterwards
};
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

void Clear(MemoEditor& e) { e.clear(); }
auto AddLine(const std::u16string& s) {
  return [s](MemoEditor& e) { e.addLine(s); };
}
// The pick-up hands its text over instead of having it copied.
auto AddOwnedLine(const std::u16string& s) {
  return [s](MemoEditor& e) { e.addOwnedLine(std::u16string(s)); };
}
auto SetText(const std::u16string& s) {
  return [s](MemoEditor& e) { e.setText(s); };
}
void SelectAll(MemoEditor& e) { e.SelectAll(); }

class NotificationTable : public EditorTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(NotificationTable, RaisesExactlyTheListedNotifications) {
  int step = 0;
  for (const Step& s : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    const int before = notifications;
    s.op(editor);
    EXPECT_EQ(notifications - before, s.notifications);
    EXPECT_EQ(editor.text(), s.after) << Show(editor.text());
    EXPECT_EQ(DocumentText(editor), s.after);
    // A handler always sees the content already in place.
    if (s.notifications > 0) {
      EXPECT_EQ(seen.back(), s.after);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, NotificationTable,
    ::testing::Values(
        Scenario{"ClearOfEmptyAndOfText",
                 {{Clear, 0, u""}, {SetText(u"abc"), 1, u"abc"}, {Clear, 0, u""}, {Clear, 0, u""}}},
        Scenario{"AddLineToEmpty", {{AddLine(u"hello"), 1, u"hello\r\n"}}},
        Scenario{"AddEmptyLine", {{AddLine(u""), 1, u"\r\n"}}},
        Scenario{"AddLineWithBreaksInside",
                 {{AddLine(u"a\nb\rc\r\nd"), 1, u"a\r\nb\r\nc\r\nd\r\n"}}},
        Scenario{"ConversionClearThenAdd",
                 {{AddLine(u"hello"), 1, u"hello\r\n"},
                  {Clear, 0, u""},
                  {AddLine(u"HELLO"), 1, u"HELLO\r\n"}}},
        Scenario{"AddLineAfterFinalBreak",
                 {{AddLine(u"one"), 1, u"one\r\n"}, {AddLine(u"two"), 1, u"one\r\ntwo\r\n"}}},
        Scenario{"AddLineAfterTextWithoutFinalBreak",
                 {{SetText(u"one"), 1, u"one"}, {AddLine(u"two"), 1, u"one\r\ntwo"}}},
        Scenario{"AddSameLineAgainStillNotifies",
                 {{AddLine(u"x"), 1, u"x\r\n"}, {Clear, 0, u""}, {AddLine(u"x"), 1, u"x\r\n"}}},
        Scenario{"SetTextDifferentThenEqual",
                 {{SetText(u"abc"), 1, u"abc"},
                  {SetText(u"abc"), 0, u"abc"},
                  {SetText(u"abd"), 1, u"abd"},
                  {SetText(u""), 1, u""},
                  {SetText(u""), 0, u""}}},
        Scenario{"SetTextEqualAfterLineBreakConversion",
                 {{SetText(u"a\r\nb"), 1, u"a\r\nb"}, {SetText(u"a\nb"), 0, u"a\r\nb"}}},
        Scenario{"SetTextEqualToAddedLine",
                 {{AddLine(u"hello"), 1, u"hello\r\n"}, {SetText(u"hello\r\n"), 0, u"hello\r\n"}}},
        Scenario{"SelectAll",
                 {{SelectAll, 0, u""}, {SetText(u"abc"), 1, u"abc"}, {SelectAll, 0, u"abc"}}},
        Scenario{"OwnedLineInCrLfForm", {{AddOwnedLine(u"a\r\nb"), 1, u"a\r\nb\r\n"}}},
        Scenario{"OwnedLineWithOtherBreaks",
                 {{AddOwnedLine(u"a\nb\rc\u2029d\r"), 1, u"a\r\nb\r\nc\r\nd\r\n\r\n"}}},
        Scenario{"OwnedLineAfterText",
                 {{SetText(u"one"), 1, u"one"}, {AddOwnedLine(u"two"), 1, u"one\r\ntwo"}}},
        Scenario{"OwnedEmptyLine", {{AddOwnedLine(u""), 1, u"\r\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Text fidelity ----------------------------------------------------------

struct Fidelity {
  const char* name;
  std::u16string in;
  std::u16string out;
};

class TextFidelity : public EditorTest, public ::testing::WithParamInterface<Fidelity> {};

TEST_P(TextFidelity, ReadsBackEveryCodeUnitWithCrLfBreaks) {
  editor.setText(GetParam().in);
  EXPECT_EQ(editor.text(), GetParam().out) << Show(editor.text());
  EXPECT_EQ(DocumentText(editor), GetParam().out);
  editor.SelectAll();
  EXPECT_EQ(editor.selectedText(), GetParam().out);
  // The same through addLine, which adds the final break.
  editor.clear();
  editor.addLine(GetParam().in);
  EXPECT_EQ(editor.text(), GetParam().out + u"\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextFidelity,
    ::testing::Values(
        Fidelity{"NoBreakSpace", u"a\u00A0b", u"a\u00A0b"},
        Fidelity{"LineSeparatorStaysInTheLine", u"a\u2028b", u"a\u2028b"},
        Fidelity{"CrLf", u"a\r\nb", u"a\r\nb"}, Fidelity{"LoneCr", u"a\rb", u"a\r\nb"},
        Fidelity{"LoneLf", u"a\nb", u"a\r\nb"},
        Fidelity{"ParagraphSeparator", u"a\u2029b", u"a\r\nb"},
        Fidelity{"LfCrIsTwoBreaks", u"a\n\rb", u"a\r\n\r\nb"},
        Fidelity{"CrCrLfIsTwoBreaks", u"a\r\r\nb", u"a\r\n\r\nb"},
        Fidelity{"LeadingAndTrailingBreaks", u"\r\n\nx\r", u"\r\n\r\nx\r\n"},
        Fidelity{"OnlyBreaks", u"\r\n\r\n", u"\r\n\r\n"},
        Fidelity{"SurrogatePair", u"\U0001F600 \U00010400", u"\U0001F600 \U00010400"},
        Fidelity{"LoneSurrogates",
                 std::u16string(u"a\xD800"
                                u"b\xDC00"),
                 std::u16string(u"a\xD800"
                                u"b\xDC00")},
        Fidelity{"ControlsAndTabs", u"\t\u0015\u0001x\u000B\u000C", u"\t\u0015\u0001x\u000B\u000C"},
        Fidelity{"CombiningMarks", u"e\u0301\u00E9", u"e\u0301\u00E9"},
        Fidelity{"ZeroWidthAndBidi", u"\u200B\u200D\u202E\uFEFF", u"\u200B\u200D\u202E\uFEFF"},
        // The document's own frame markers cannot be held as text.
        Fidelity{"FrameMarkersBecomeBreaks", u"a\uFDD0b\uFDD1c", u"a\r\nb\r\nc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, SelectedTextIsThePartSelectedWithCrLfBreaks) {
  editor.setText(u"ab\r\ncd\u00A0e\r\nf");
  QTextCursor c = editor.textCursor();
  c.setPosition(1);
  c.setPosition(6, QTextCursor::KeepAnchor);  // "b", break, "cd\u00A0"
  editor.setTextCursor(c);
  EXPECT_EQ(editor.selectedText(), u"b\r\ncd\u00A0");
  c.setPosition(3);
  editor.setTextCursor(c);
  EXPECT_EQ(editor.selectedText(), u"");
}

// ---- User edits ---------------------------------------------------------------

TEST_F(EditorTest, EachUserEditRaisesOneNotification) {
  ShowAndFocus();
  editor.setText(u"first");
  editor.moveCursor(QTextCursor::End);
  notifications = 0;

  QTest::keyClicks(&editor, "xyz");  // three key presses, three edits
  EXPECT_EQ(notifications, 3);
  EXPECT_EQ(editor.text(), u"firstxyz");

  QTest::keyClick(&editor, Qt::Key_Return);
  EXPECT_EQ(notifications, 4);
  EXPECT_EQ(editor.text(), u"firstxyz\r\n");

  QTest::keyClick(&editor, Qt::Key_Backspace);
  EXPECT_EQ(notifications, 5);
  EXPECT_EQ(editor.text(), u"firstxyz");

  QTest::keyClick(&editor, Qt::Key_Home);
  QTest::keyClick(&editor, Qt::Key_Delete);
  EXPECT_EQ(notifications, 6);
  EXPECT_EQ(editor.text(), u"irstxyz");

  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);  // undo the delete
  EXPECT_EQ(notifications, 7);
  EXPECT_EQ(editor.text(), u"firstxyz");

  QTest::keyClick(&editor, Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);  // redo
  EXPECT_EQ(notifications, 8);
  EXPECT_EQ(editor.text(), u"irstxyz");
  EXPECT_EQ(seen.back(), u"irstxyz");
}

TEST_F(EditorTest, PasteAndCutAreOneNotificationEach) {
  ShowAndFocus();
  QGuiApplication::clipboard()->setText(QString::fromUtf16(u"p\u00A0q\nr\ns"));
  QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(editor.text(), u"p\u00A0q\r\nr\r\ns");

  editor.SelectAll();
  QTest::keyClick(&editor, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(editor.text(), u"");
  // The user's own cut keeps the text as it was, in the platform's breaks.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf16(u"p\u00A0q\nr\ns"));

  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(notifications, 3);
  EXPECT_EQ(editor.text(), u"p\u00A0q\r\nr\r\ns");
}

// The user's own edits are undone first, as the widget keeps them; then the
// program's whole-text replacements, a step at a time, one notification each.
TEST_F(EditorTest, UndoTakesTheUsersEditsBackFirstThenTheProgramsSteps) {
  ShowAndFocus();
  QTest::keyClicks(&editor, "typed");
  {
    MemoEditor::Step step(editor);
    editor.clear();
    editor.addLine(u"converted");
  }
  notifications = 0;
  editor.moveCursor(QTextCursor::End);
  QTest::keyClicks(&editor, "!");
  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor.text(), u"converted\r\n");
  EXPECT_EQ(notifications, 2);

  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor.text(), u"typed");
  EXPECT_EQ(notifications, 3);
  // The typing went into the step's text; there is nothing older.
  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor.text(), u"typed");
  EXPECT_EQ(notifications, 3);

  // Outside a step each replacement is a step of its own.
  editor.clear();
  editor.addLine(u"line");
  notifications = 0;
  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor.text(), u"");
  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor.text(), u"typed");
  EXPECT_EQ(notifications, 2);
}

// The second replacement of a step (the exclusion pass after the add) takes
// over the memory of the text it replaces; whatever the new text is, it reads
// back as it went in, the document ends up holding it, and one undo still
// brings back the text from before the step.
struct SetInStep {
  const char* name;
  std::u16string added;  // the step's first text, as addLine gets it
  // The second text, given the text the editor holds then (a view of it may
  // be handed on as it is).
  std::function<std::u16string_view(std::u16string_view held)> next;
  std::u16string expected;
  int notifications;  // in the whole step
};

class SetInsideAStep : public EditorTest, public ::testing::WithParamInterface<SetInStep> {};

TEST_P(SetInsideAStep, ReadsBackAndUndoesToTheTextBeforeTheStep) {
  const SetInStep& c = GetParam();
  editor.setText(u"before\r\nthe step");
  notifications = 0;
  {
    MemoEditor::Step step(editor);
    editor.clear();
    editor.addLine(c.added);
    editor.setText(c.next(editor.textView()));
  }
  EXPECT_EQ(Show(editor.text()), Show(c.expected));
  EXPECT_EQ(notifications, c.notifications);
  EXPECT_EQ(Show(DocumentText(editor)), Show(c.expected));
  editor.Undo();
  EXPECT_EQ(Show(editor.text()), "before\r\nthe step");
  EXPECT_EQ(Show(DocumentText(editor)), "before\r\nthe step");
  editor.Redo();
  EXPECT_EQ(Show(editor.text()), Show(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SetInsideAStep,
    ::testing::Values(
        SetInStep{"SameLength", u"ONE\r\nTWO", [](auto) { return u"one\r\nTWO"; }, u"one\r\nTWO",
                  2},
        SetInStep{"Shorter", u"ONE\r\nTWO", [](auto) { return u"ONE"; }, u"ONE", 2},
        SetInStep{"LongerThanTheMemoryHeld", u"x",
                  [](auto) { return u"a much longer text\r\nthan the one held before it"; },
                  u"a much longer text\r\nthan the one held before it", 2},
        SetInStep{"LoneBreaks", u"ONE\r\nTWO", [](auto) { return u"one\ntwo\rthree"; },
                  u"one\r\ntwo\r\nthree", 2},
        SetInStep{"APartOfItsOwnText", u"ONE\r\nTWO",
                  [](std::u16string_view held) { return held.substr(5); }, u"TWO\r\n", 2},
        SetInStep{"ItsOwnTextTrimmed", u"ONE\r\nTWO",
                  [](std::u16string_view held) { return held.substr(0, held.size() - 2); },
                  u"ONE\r\nTWO", 2},
        SetInStep{"TheSameText", u"ONE\r\nTWO", [](auto) { return u"ONE\r\nTWO\r\n"; },
                  u"ONE\r\nTWO\r\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, KeptTextFollowsRandomUserEdits) {
  // Edits anywhere in a text with many lines, multi-line inserts and removals
  // across breaks: the kept CR LF text must match the document every time.
  ShowAndFocus();
  editor.setText(u"alpha\r\nbeta\u00A0\r\n\r\ngamma\u2028delta\r\nepsilon\r\n");
  QRandomGenerator rng(20240601);
  const QStringList pieces{"x", "\n", "a\nb", "\u00A0", "\u2028", "\r\n", "line\n\nmore", ""};
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    QTextCursor c = editor.textCursor();
    const int length = editor.document()->characterCount() - 1;
    c.setPosition(rng.bounded(length + 1));
    c.setPosition(rng.bounded(length + 1), QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
    switch (rng.bounded(5)) {
      case 0:
        editor.insertPlainText(pieces[rng.bounded(pieces.size())]);
        break;
      case 1:
        QTest::keyClick(&editor, Qt::Key_Backspace);
        break;
      case 2:
        QTest::keyClick(&editor, Qt::Key_Return);
        break;
      case 3:
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        break;
      case 4:
        QTest::keyClicks(&editor, "q");
        break;
    }
    ASSERT_EQ(editor.text(), DocumentText(editor));
    editor.SelectAll();
    ASSERT_EQ(editor.selectedText(), DocumentText(editor));
  }
}

TEST_F(EditorTest, ErrorInAChangeHandlerIsShownAndTheOperationGoesOn) {
  QObject::connect(&editor, &MemoEditor::changed,
                   [] { throw std::runtime_error("Cannot set clipboard"); });
  editor.addLine(u"abc");
  EXPECT_EQ(errors.Messages(), QStringList{"Cannot set clipboard."});
  EXPECT_EQ(editor.text(), u"abc\r\n");
  EXPECT_EQ(notifications, 1);
}

// ---- Keys and focus ---------------------------------------------------------

TEST_F(EditorTest, KeyDownHandlerSeesKeysAndCanConsumeThem) {
  ShowAndFocus();
  std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
  editor.onKeyDown = [&](int& key, Qt::KeyboardModifiers mods) {
    keys.emplace_back(key, mods);
    if (key == 65 && (mods & Qt::ControlModifier)) {
      editor.SelectAll();
      key = 0;
    }
  };
  editor.setText(u"hello");
  notifications = 0;
  QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(editor.selectedText(), u"hello");
  QTest::keyClick(&editor, Qt::Key_Right);
  QTest::keyClick(&editor, Qt::Key_A);
  EXPECT_EQ(editor.text(), u"helloa");
  // Modifier keys come through too, as key presses of their own.
  std::vector<std::pair<int, Qt::KeyboardModifiers>> letters;
  for (const auto& k : keys) {
    if (k.first == 65) letters.push_back(k);
  }
  ASSERT_EQ(letters.size(), 2u);
  EXPECT_EQ(letters[0].second, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(letters[1].second, Qt::NoModifier);
  EXPECT_EQ(notifications, 1);
}

TEST_F(EditorTest, ErrorInTheKeyHandlerIsShownAndTheKeyStillWorks) {
  ShowAndFocus();
  editor.onKeyDown = [](int&, Qt::KeyboardModifiers) { throw std::runtime_error("bad key"); };
  QTest::keyClick(&editor, Qt::Key_B);
  EXPECT_EQ(errors.Messages(), QStringList{"bad key."});
  EXPECT_EQ(editor.text(), u"b");
}

class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    before = new QLineEdit(&window);
    editor = new MemoEditor(&window);
    after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(editor);
    layout->addWidget(after);
    QObject::connect(editor, &MemoEditor::entered, [this] { events += "enter "; });
    QObject::connect(editor, &MemoEditor::exited, [this] { events += "exit "; });
    before->setFocus();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // Another program's window takes over the focus; true once it has.
  static bool ActivateAnotherWindow(QWidget& other) {
    other.setWindowTitle("another program");
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    return QTest::qWaitForWindowActive(&other);
  }
  QWidget window;
  QLineEdit* before;
  MemoEditor* editor;
  QLineEdit* after;
  std::string events;
};

TEST_F(FocusTest, TabMovesFocusThroughTheEditorWithoutTyping) {
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_EQ(events, "enter ");
  QTest::keyClick(editor, Qt::Key_Tab);
  EXPECT_TRUE(after->hasFocus());
  EXPECT_EQ(events, "enter exit ");
  EXPECT_EQ(editor->text(), u"");
  QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_EQ(events, "enter exit enter ");
}

TEST_F(FocusTest, ClickingIntoTheEditorAndOntoAnotherControl) {
  QTest::mouseClick(editor->viewport(), Qt::LeftButton);
  EXPECT_EQ(events, "enter ");
  QTest::mouseClick(after, Qt::LeftButton);
  EXPECT_EQ(events, "enter exit ");
}

TEST_F(FocusTest, SwitchingToAnotherWindowAndBackRaisesNeither) {
  editor->GiveFocus();
  EXPECT_EQ(events, "enter ");
  QWidget other;
  ASSERT_TRUE(ActivateAnotherWindow(other));
  EXPECT_FALSE(editor->hasFocus());
  other.close();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_EQ(events, "enter ");
}

TEST_F(FocusTest, GiveFocusInAnInactiveWindowEntersAtOnce) {
  QWidget other;
  ASSERT_TRUE(ActivateAnotherWindow(other));
  editor->GiveFocus();
  EXPECT_EQ(events, "enter ");
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_EQ(events, "enter ");
}

// ---- Look ---------------------------------------------------------------------

TEST_F(EditorTest, LongLinesWrapAndOnlyTheVerticalBarShows) {
  editor.resize(200, 120);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  editor.setText(std::u16string(400, u'w') + u" and some words to wrap at the edge");
  QCoreApplication::processEvents();
  EXPECT_FALSE(editor.horizontalScrollBar()->isVisible());
  EXPECT_TRUE(editor.verticalScrollBar()->isVisible());
  EXPECT_GT(editor.document()->firstBlock().layout()->lineCount(), 3);
}

// ---- The copy command -----------------------------------------------------------

TEST_F(EditorTest, CopyPutsTheSelectionOnTheClipboardAsTheEditorHoldsIt) {
  testing::FakeClipboard clipboard;
  editor.addLine(u"Abc\u00A0d");
  notifications = 0;
  editor.SelectAll();
  editor.CopyToClipboard(clipboard);
  ASSERT_EQ(clipboard.written.size(), 1u);
  EXPECT_EQ(clipboard.written[0], u"Abc\u00A0d\r\n");
  EXPECT_EQ(editor.text(), u"Abc\u00A0d\r\n");
  EXPECT_EQ(editor.selectedText(), u"Abc\u00A0d\r\n");
  EXPECT_EQ(notifications, 0);
}

TEST_F(EditorTest, CopyWithNothingSelectedLeavesTheClipboardAlone) {
  testing::FakeClipboard clipboard;
  clipboard.SetByOtherProgram(u"kept");
  editor.CopyToClipboard(clipboard);  // empty editor
  editor.setText(u"text");
  editor.CopyToClipboard(clipboard);  // no selection
  EXPECT_EQ(clipboard.writeAttempts, 0);
  EXPECT_EQ(clipboard.content, u"kept");
}

TEST_F(EditorTest, CopyThroughTheSystemClipboardReachesOtherProgramsWithLfBreaks) {
  QtClipboard clipboard;
  editor.addLine(u"HELLO\u00A0WORLD\r\nsecond");
  editor.SelectAll();
  editor.CopyToClipboard(clipboard);
  EXPECT_EQ(QString::fromUtf8(testing::PasteByOtherProgram()),
            QString::fromUtf16(u"HELLO\u00A0WORLD\nsecond\n"));
  EXPECT_EQ(clipboard.readText(), editor.text());
}

TEST_F(EditorTest, CopyLetsTheClipboardsFailureThrough) {
  testing::FakeClipboard clipboard;
  clipboard.failWrites = 1;
  editor.setText(u"x");
  editor.SelectAll();
  EXPECT_THROW(editor.CopyToClipboard(clipboard), ClipboardError);
  editor.CopyToClipboard(clipboard);
  EXPECT_EQ(clipboard.content, u"x");
}

// ---- The document: rebuilt once, from the final text ---------------------------

// The widget's document as the widget itself sees it: reached past
// MemoEditor, which would bring it up to date first.
class DocumentWatch {
 public:
  explicit DocumentWatch(MemoEditor& e) : doc_(static_cast<QPlainTextEdit&>(e).document()) {
    QObject::connect(doc_, &QTextDocument::contentsChange, &context_,
                     [this](int position, int removed, int added) {
                       changes.push_back({position, removed, added, doc_->characterCount()});
                     });
  }
  // Replacements of the whole content: the widget's setPlainText takes out
  // everything from the start, then puts the new text in. Appends and the
  // user's edits further on take nothing out at the start.
  int Rebuilds() const {
    return static_cast<int>(std::count_if(changes.begin(), changes.end(), [](const Change& c) {
      return c.position == 0 && c.removed > 0;
    }));
  }
  std::u16string Text() const {
    return doc_->toRawText()
        .replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"))
        .toStdU16String();
  }
  QString Selected() const {
    return static_cast<QPlainTextEdit*>(doc_->parent()->parent())->textCursor().selectedText();
  }

  struct Change {
    int position, removed, added;
    int lengthAfter;  // the document's character count after the change
  };
  std::vector<Change> changes;

 private:
  QTextDocument* doc_;
  QObject context_;
};

class RebuildTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    editor.resize(300, 200);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.setText(u"text from before");
    ASSERT_EVENTUALLY(!editor.DocumentPending());
    notifications = 0;
    seen.clear();
  }
};

TEST_F(RebuildTest, AConversionRebuildsTheDocumentOnceFromTheFinalText) {
  DocumentWatch watch(editor);
  const std::vector<std::u16string> items{u"moon"};
  ChangeCase(editor, kUpperCase, items);
  // The notifications come at once, each with its own text ...
  ASSERT_EQ(notifications, 2);
  EXPECT_EQ(seen[0], u"TEXT FROM BEFORE\r\n");
  EXPECT_EQ(seen[1], u"TEXT FROM BEFORE");
  // ... and the document is not touched until the event loop runs.
  EXPECT_TRUE(watch.changes.empty());
  EXPECT_EQ(watch.Text(), u"text from before");
  EXPECT_TRUE(editor.DocumentPending());

  QCoreApplication::processEvents();
  EXPECT_EQ(watch.Rebuilds(), 1);
  EXPECT_EQ(watch.Text(), u"TEXT FROM BEFORE");
  EXPECT_FALSE(editor.DocumentPending());
  EXPECT_EQ(notifications, 2);
}

TEST_F(RebuildTest, TheAutomaticCopyInANotificationTakesItsTextWithoutARebuild) {
  DocumentWatch watch(editor);
  testing::FakeClipboard clipboard;
  QObject::connect(&editor, &MemoEditor::changed, [&] {
    editor.SelectAll();
    editor.CopyToClipboard(clipboard);
  });
  const std::vector<std::u16string> items{u"hello"};
  editor.setText(u"hello world");
  QCoreApplication::processEvents();
  watch.changes.clear();
  clipboard.written.clear();

  ChangeCase(editor, kUpperCase, items);
  EXPECT_EQ(clipboard.written, (std::vector<std::u16string>{u"HELLO WORLD\r\n", u"hello WORLD"}));
  EXPECT_TRUE(watch.changes.empty());
  // The last copy's select-all holds in the rebuilt document.
  QCoreApplication::processEvents();
  EXPECT_EQ(watch.Rebuilds(), 1);
  EXPECT_EQ(watch.Selected(), QStringLiteral("hello WORLD"));
  EXPECT_EQ(editor.selectedText(), u"hello WORLD");
}

// Whatever reads the widget right after a change, before the event loop has
// run, sees the new text: it gets the document rebuilt.
struct Reader {
  const char* name;
  std::function<QString(MemoEditor&)> read;
  QString expected;
};

class WidgetReaders : public RebuildTest, public ::testing::WithParamInterface<Reader> {};

TEST_P(WidgetReaders, SeeTheNewTextAtOnce) {
  DocumentWatch watch(editor);
  editor.setText(u"one\r\ntwo");
  EXPECT_EQ(GetParam().read(editor), GetParam().expected);
  EXPECT_EQ(watch.Rebuilds(), 1);
  EXPECT_FALSE(editor.DocumentPending());
  // Nothing more when the event loop runs.
  QCoreApplication::processEvents();
  EXPECT_EQ(watch.Rebuilds(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, WidgetReaders,
    ::testing::Values(
        Reader{"Document", [](MemoEditor& e) { return QString::fromStdU16String(DocumentText(e)); },
               QStringLiteral("one\r\ntwo")},
        Reader{"PlainText", [](MemoEditor& e) { return e.toPlainText(); },
               QStringLiteral("one\ntwo")},
        Reader{"BlockCount", [](MemoEditor& e) { return QString::number(e.blockCount()); },
               QStringLiteral("2")},
        Reader{"CursorAtTheEnd",
               [](MemoEditor& e) {
                 e.moveCursor(QTextCursor::End);
                 return QString::number(e.textCursor().position());
               },
               QStringLiteral("7")},
        Reader{"CursorSelection",
               [](MemoEditor& e) {
                 QTextCursor c = e.textCursor();
                 c.select(QTextCursor::Document);
                 return c.selectedText();
               },
               QString::fromUtf16(u"one\u2029two")},
        Reader{"InsertAtTheEnd",
               [](MemoEditor& e) {
                 e.moveCursor(QTextCursor::End);
                 e.insertPlainText(QStringLiteral("!"));
                 return QString::fromStdU16String(e.text());
               },
               QStringLiteral("one\r\ntwo!")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RebuildTest, APaintOrAKeyBeforeTheRebuildGetsItDoneFirst) {
  DocumentWatch watch(editor);
  editor.setText(u"painted");
  editor.viewport()->repaint();
  EXPECT_EQ(watch.Rebuilds(), 1);
  EXPECT_EQ(watch.Text(), u"painted");

  ShowAndFocus();
  editor.setText(u"abc");
  notifications = 0;
  // The rebuild puts the cursor at the start; the key goes there.
  QTest::keyClicks(&editor, "x");
  EXPECT_EQ(editor.text(), u"xabc");
  EXPECT_EQ(watch.Text(), u"xabc");
  EXPECT_EQ(notifications, 1);
}

// ---- A long text goes into the document a slice at a time ------------------------

std::u16string ManyLines(int count) {
  std::u16string s;
  for (int i = 0; i < count; ++i) s += u"line " + QString::number(i).toStdU16String() + u"\r\n";
  return s;
}

class SlicedBuildTest : public RebuildTest {
 protected:
  void SetUp() override {
    RebuildTest::SetUp();
    // Slices of 64 units, however fast they go.
    editor.SetSlicePolicy(SlicePolicy{64, 64, std::chrono::microseconds(0)});
    ShowAndFocus();
    notifications = 0;
    seen.clear();
  }
  // Sets the text and runs the event loop until the first slice is in.
  void StartBuilding() {
    editor.setText(text);
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor.Building());
  }
  const std::u16string text = ManyLines(300);
};

TEST_F(SlicedBuildTest, ShowsALeadingPartWhileInputWaitsAndEndsWithTheWholeText) {
  DocumentWatch watch(editor);
  StartBuilding();
  // The notification came at once, with the whole text.
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(seen.back(), text);
  EXPECT_EQ(editor.text(), text);
  const std::u16string part = watch.Text();
  EXPECT_LT(part.size(), text.size());
  EXPECT_TRUE(text.starts_with(part));
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);

  // Typing while it builds waits for the whole text.
  QTest::keyClicks(&editor, "zz");
  EXPECT_EQ(editor.text(), text);
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(editor.HoldsInput());

  // The event loop runs between the slices.
  int ticks = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
  probe.start(0);
  ASSERT_EVENTUALLY(!editor.Building());
  probe.stop();
  EXPECT_GT(ticks, 5);
  EXPECT_GT(watch.changes.size(), 10u);

  EXPECT_EQ(watch.Text(), text);
  // The first slice replaced the content; every later one went on at the
  // end, before the document's closing paragraph mark.
  EXPECT_EQ(watch.Rebuilds(), 1);
  for (size_t i = 2; i < watch.changes.size(); ++i) {
    EXPECT_EQ(watch.changes[i].position, watch.changes[i - 1].lengthAfter - 1) << i;
    EXPECT_EQ(watch.changes[i].removed, 0) << i;
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The keys that waited went in, where the cursor was, one edit each.
  ASSERT_EVENTUALLY(!editor.HoldsInput());
  EXPECT_EQ(editor.text(), u"zz" + text);
  EXPECT_EQ(notifications, 3);
  QTest::keyClicks(&editor, "y");
  EXPECT_EQ(editor.text(), u"zzy" + text);
  EXPECT_EQ(notifications, 4);
}

TEST_F(SlicedBuildTest, SelectAllAndCopyWhileItBuildsCoverTheWholeText) {
  DocumentWatch watch(editor);
  StartBuilding();
  editor.SelectAll();
  EXPECT_EQ(editor.selectedText(), text);
  testing::FakeClipboard clipboard;
  editor.CopyToClipboard(clipboard);
  ASSERT_EQ(clipboard.written.size(), 1u);
  EXPECT_EQ(clipboard.written[0], text);
  ASSERT_EVENTUALLY(!editor.Building());
  EXPECT_EQ(watch.Selected().size(), static_cast<qsizetype>(text.size() - 300));
  EXPECT_EQ(editor.selectedText(), text);
  EXPECT_EQ(notifications, 1);
}

TEST_F(SlicedBuildTest, AClickAndKeysWhileItBuildsActOnTheWholeTextAfterIt) {
  StartBuilding();
  editor.SelectAll();
  // A click drops the select-all, as it would on a whole document; the
  // selection made after it is what the copy takes, once the text is in.
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(editor.selectedText(), text);
  ASSERT_EVENTUALLY(!editor.HoldsInput());
  EXPECT_EQ(editor.selectedText(), u"li");
  EXPECT_EQ(editor.text(), text);
}

TEST_F(SlicedBuildTest, KeysAndShortcutsWhileItBuildsActInTheirOrder) {
  // A shortcut of the window that sets a new text, which is built in turn:
  // the key after it waits for that build too.
  QShortcut mark(QKeySequence(Qt::CTRL | Qt::Key_3), &editor);
  QObject::connect(&mark, &QShortcut::activated, [this] { editor.setText(editor.text() + u"S"); });
  StartBuilding();
  QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(&editor, "ab");
  QTest::keyClick(&editor, Qt::Key_3, Qt::ControlModifier);
  QTest::keyClicks(&editor, "c");
  EXPECT_EQ(editor.text(), text);
  ASSERT_EVENTUALLY(!editor.HoldsInput() && !editor.DocumentPending());
  // A new text starts with the cursor at its start.
  EXPECT_EQ(editor.text(), u"c" + text + u"abS");
  EXPECT_EQ(DocumentText(editor), editor.text());
  EXPECT_EQ(notifications, 1 + 2 + 1 + 1);
}

struct Interruption {
  const char* name;
  std::function<void(MemoEditor&)> op;
  std::u16string after;
  int notifications;
};

class BuildInterrupted : public SlicedBuildTest,
                         public ::testing::WithParamInterface<Interruption> {};

TEST_P(BuildInterrupted, TheNewContentReplacesTheBuild) {
  DocumentWatch watch(editor);
  StartBuilding();
  GetParam().op(editor);
  EXPECT_EQ(editor.text(), GetParam().after);
  EXPECT_EQ(notifications, 1 + GetParam().notifications);
  ASSERT_EVENTUALLY(!editor.DocumentPending());
  EXPECT_EQ(watch.Text(), GetParam().after);
  EXPECT_EQ(DocumentText(editor), GetParam().after);
  EXPECT_FALSE(editor.isReadOnly());
}

INSTANTIATE_TEST_SUITE_P(Operations, BuildInterrupted,
                         ::testing::Values(Interruption{"SetText", SetText(u"short"), u"short", 1},
                                           Interruption{"Clear", Clear, u"", 0},
                                           Interruption{"ClearAndAdd",
                                                        [](MemoEditor& e) {
                                                          e.clear();
                                                          e.addLine(ManyLines(200));
                                                        },
                                                        ManyLines(200) + u"\r\n", 1},
                                           Interruption{"ReadingTheDocumentCompletesIt",
                                                        [](MemoEditor& e) { (void)e.document(); },
                                                        ManyLines(300), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, ALargeTextLeavesTheEventLoopRunning) {
  // 30 M code units in lines of about 70: with the editor's own slicing, no
  // gap between two turns of the event loop comes near a second once the
  // text is set.
  std::u16string big;
  big.reserve(30'100'000);
  const std::u16string line = u"The quick brown fox jumps over the lazy dog, again and again.\r\n";
  while (big.size() < 30'000'000) big += line;
  editor.resize(300, 200);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  editor.setText(big);
  EXPECT_EQ(notifications, 1);
  QElapsedTimer gap;
  qint64 longest = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
  gap.start();
  probe.start(5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.DocumentPending(); }, 60000));
  probe.stop();
  EXPECT_LT(longest, 1000);
  EXPECT_TRUE(editor.text() == big);
  EXPECT_EQ(static_cast<QPlainTextEdit&>(editor).document()->blockCount(),
            static_cast<int>(big.size() / line.size()) + 1);
}

}  // namespace
}  // namespace vellumor
