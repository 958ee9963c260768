// The keyboard in both windows: Enter on a focused button clicks it (Enter in
// the editor and in the dialog's edit box keeps its own meaning), and Ctrl+1
// to Ctrl+5 press the five case buttons from anywhere in the main window.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "platform/session/Desktop.h"
#include "tests/support/QtWait.h"
#include "tests/support/WindowManager.h"
#include "tests/ui/unit1_support.h"
#include "ui/Controls.h"

namespace vellumor::testing {
namespace {

// Sends synthetic key presses to the running main window and its dialog and checks what they
// cause: clicks, edited text, case modes, opened links and where the focus ends up. Each test
// starts from SetUp, which brings up the form on a fake clipboard with the monitor off, so that no
// clipboard change alters the editor or its change count. Most tests set the focus and wait until
// it has arrived before they send a key. The shortcut table is shared by the test that presses the
// keys and the one that reads the tooltips.
class KeyboardTest : public Unit1Test {
 protected:
  void SetUp() override {
    Start(clipboard);
    form->cbClipAutoOnOff->setChecked(false);
  }
  FakeClipboard clipboard;
};

TEST_F(KeyboardTest, EnterOnAFocusedButtonClicksIt) {
  // "Close" hides the dialog, so it comes last: a window shown again right
  // after it was hidden may not count as active at once, and its first
  // activation may be lost.
  const std::vector<QPushButton*> buttons = {
      form->btnSentence, form->btnLower,   form->btnUpper,      form->btnTitle,
      form->btnToggle,   form->Button1,    form->btnClipFormat, form->btnExclusion,
      Form2->btnAdd,     Form2->btnDelete, Form2->btnDeleteAll, Form2->btnClose};
  for (QPushButton* button : buttons) {
    const bool closes = button == Form2->btnClose;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      SCOPED_TRACE(button->text().toStdString() + (key == Qt::Key_Enter ? " keypad" : " main"));
      // The Return pass has just hidden the dialog through this same button, so it has to be shown
      // again before the keypad pass.
      if (closes && key == Qt::Key_Enter) Form2->ShowDialog();
      QWidget* window = button->window();
      if (window == Form2 && !Form2->isVisible()) Form2->ShowDialog();
      ASSERT_TRUE(ActivateUntilActive(*window));
      // A disabled button takes neither focus nor keys, so it is enabled whatever state the window
      // has left it in.
      button->setEnabled(true);
      button->setFocus(Qt::TabFocusReason);
      ASSERT_EVENTUALLY(button->hasFocus());
      // The spy is made only now, after activation and focusing, so it counts what this one key
      // does.
      QSignalSpy clicks(button, &QPushButton::clicked);
      QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      EXPECT_EQ(clicks.count(), 1);
      if (closes) {
        EXPECT_FALSE(Form2->isVisible());
      }
    }
  }
}

TEST_F(KeyboardTest, EnterInTheEditorStillBreaksTheLine) {
  SetEditor(u"ab");
  FocusEditor();
  QTextCursor cursor = form->JvMemo1->textCursor();
  // Position 1 lies between "a" and "b", so the break has to split the text, not just extend it.
  cursor.setPosition(1);
  form->JvMemo1->setTextCursor(cursor);
  QTest::keyClick(form->JvMemo1, Qt::Key_Return);
  EXPECT_EQ(EditorText(), u"a\r\nb");
  EXPECT_EQ(ChangeCount(), 1);
}

TEST_F(KeyboardTest, EnterInTheDialogsEditBoxStillAddsTheItem) {
  Form2->ShowDialog();
  ASSERT_EVENTUALLY(Form2->isActiveWindow());
  Form2->edAdd->setFocus();
  Form2->edAdd->setText(QStringLiteral("apple"));
  QTest::keyClick(Form2->edAdd, Qt::Key_Return);
  // The list holds exactly this one item, so Enter added it once and nothing was there before.
  EXPECT_EQ(Form2->Items(), std::vector<std::u16string>{u"apple"});
  EXPECT_TRUE(Form2->edAdd->text().isEmpty());
  EXPECT_TRUE(Form2->isVisible()) << "Enter pressed Close";
}

struct Shortcut {
  Qt::Key key;
  const char* caption;
  int mode;
  const char16_t* result;
};

// All results start from "hello WORLD. Again" and gain a closing CR LF that the input lacks.
// Toggling flips each letter: "hello" gives "HELLO", "WORLD" gives "world", "Again" gives "aGAIN".
// The row order matters too, since the tooltip test takes row i to be Ctrl+(i+1).
const Shortcut kShortcuts[] = {
    {Qt::Key_1, "Sentence case", kSentenceCase, u"Hello world. Again\r\n"},
    {Qt::Key_2, "lower case", kLowerCase, u"hello world. again\r\n"},
    {Qt::Key_3, "UPPER CASE", kUpperCase, u"HELLO WORLD. AGAIN\r\n"},
    {Qt::Key_4, "Title Case", kTitleCase, u"Hello World. Again\r\n"},
    {Qt::Key_5, "tOgGle cAsE", kToggleCase, u"HELLO world. aGAIN\r\n"},
};

TEST_F(KeyboardTest, CtrlOneToFivePressTheCaseButtonsFromAnywhere) {
  for (const Shortcut& s : kShortcuts) {
    for (QWidget* focus : std::initializer_list<QWidget*>{
             form->JvMemo1, form->cbOnTop, form->btnExclusion, form->cbAutoVellumor}) {
      SCOPED_TRACE(std::string(s.caption) + " from " + focus->objectName().toStdString());
      SetEditor(u"hello WORLD. Again");
      // Clears the mode left by the previous round, which used the same shortcut from another
      // control; without this a dead shortcut would still seem to work.
      LastCaseMode = -1;
      focus->setFocus(Qt::TabFocusReason);
      ASSERT_EVENTUALLY(focus->hasFocus());
      QTest::keyClick(focus, s.key, Qt::ControlModifier);
      EXPECT_EQ(LastCaseMode, s.mode);
      EXPECT_EQ(EditorText(), s.result);
      // The case change and the added line break together reach the editor as one change.
      EXPECT_EQ(ChangeCount(), 1);
      EXPECT_TRUE(focus->hasFocus()) << "the shortcut moved the focus";
    }
  }
}

TEST_F(KeyboardTest, EachCaseButtonsTooltipNamesItsShortcutAndTheCaptionStays) {
  QPushButton* const buttons[] = {form->btnSentence, form->btnLower, form->btnUpper, form->btnTitle,
                                  form->btnToggle};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kShortcuts[i].caption);
    // The comparison is exact, so a shortcut or a mnemonic ampersand put into the caption would
    // fail here.
    EXPECT_EQ(buttons[i]->text(), QString::fromLatin1(kShortcuts[i].caption));
    EXPECT_TRUE(buttons[i]->toolTip().contains(QStringLiteral("Ctrl+%1").arg(i + 1)))
        << buttons[i]->toolTip().toStdString();
  }
}

TEST_F(KeyboardTest, TheLinksAreReachedWithTabAndOpenedWithEnterOrSpace) {
  QStringList opened;
  // Collects the addresses instead of handing them to the desktop, so no mail program starts.
  SetUrlOpener([&](const QString& url) { opened << url; });
  // Wide enough for the second link to be in view.
  form->resize(900, form->height());
  FocusEditor();
  std::vector<QWidget*> reached;
  // The layout tests list 14 Tab stops, so 30 presses go round the whole circle at least twice,
  // wherever they begin.
  for (int i = 0; i < 30; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.push_back(QApplication::focusWidget());
  }
  EXPECT_NE(std::find(reached.begin(), reached.end(), form->JvLabel1), reached.end());
  EXPECT_NE(std::find(reached.begin(), reached.end(), form->JvLabel2), reached.end());
  struct Link {
    TLinkLabel* label;
    const char* url;
  };
  const Link links[] = {
      {form->JvLabel1, "mailto:feedback@vellumor.example?subject=Vellumor"},
      {form->JvLabel2, "mailto:feedback@vellumor.example?subject=Tindrel"},
  };
  for (const Link& link : links) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
      SCOPED_TRACE(link.url);
      opened.clear();
      link.label->setFocus(Qt::TabFocusReason);
      ASSERT_EVENTUALLY(link.label->hasFocus());
      QTest::keyClick(link.label, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      EXPECT_EQ(opened, QStringList{QString::fromLatin1(link.url)});
    }
  }
  // The opener refers to the local list, so it must be taken out before that list goes out of
  // scope.
  SetUrlOpener({});
}

// At the narrowest width, and at one that shows only part of it, the second
// link lies beyond the bar's edge: Tab passes it by, so Space cannot open it
// unseen. Made narrow again while it has the focus, it gives the focus up.
TEST_F(KeyboardTest, ALinkBeyondTheBarsEdgeTakesNoFocus) {
  QStringList opened;
  SetUrlOpener([&](const QString& url) { opened << url; });
  for (const int clientWidth : {form->minimumWidth(), 600}) {
    SCOPED_TRACE(clientWidth);
    form->resize(clientWidth, form->height());
    ASSERT_EVENTUALLY(form->pnlBottom->width() == clientWidth);
    FocusEditor();
    for (int i = 0; i < 30; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_NE(QApplication::focusWidget(), form->JvLabel2);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(
        opened.contains(QStringLiteral("mailto:feedback@vellumor.example?subject=Tindrel")));
  }
  form->resize(900, form->height());
  ASSERT_EVENTUALLY(form->pnlBottom->width() == 900);
  form->JvLabel2->setFocus(Qt::TabFocusReason);
  ASSERT_EVENTUALLY(form->JvLabel2->hasFocus());
  form->resize(form->minimumWidth(), form->height());
  ASSERT_EVENTUALLY(!form->JvLabel2->hasFocus());
  SetUrlOpener({});
}

}  // namespace
}  // namespace vellumor::testing
