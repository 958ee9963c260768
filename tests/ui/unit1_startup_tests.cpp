// Start-up of the main window against the real clipboard, with xclip as the
// program that copied before Vellumor started.

#include <QLabel>
#include <QPixmap>

#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

class StartUpTest : public Unit1Test {
 protected:
  QtClipboard clipboard;
};

struct PickUpCase {
  const char* name;
  bool picture;           // only a picture on the clipboard
  QByteArray copied;      // otherwise this text (UTF-8, LF line breaks)
  bool storedSwitchOff;   // the settings restore unticks the monitor switch
  std::u16string editor;  // then the editor holds this
  QString status;         // and the status line reads this
  int changes;            // change notifications during the start
};

TEST_F(StartUpTest, FirstShowPicksUpWhateverTheClipboardHolds) {
  const PickUpCase cases[] = {
      {"text", false, "hello", false, u"hello\r\n",
       QStringLiteral("Words: 1 ,  Characters: 5 ,  Spaces: 7"), 1},
      {"text with the switch stored off", false, "hello", true, u"hello\r\n",
       QStringLiteral("Words: 1 ,  Characters: 5 ,  Spaces: 7"), 1},
      {"two lines", false, "one\ntwo", false, u"one\r\ntwo\r\n",
       QStringLiteral("Words: 2 ,  Characters: 8 ,  Spaces: 10"), 1},
      {"empty text", false, "", false, u"\r\n",
       QStringLiteral("Words: 0 ,  Characters: 0 ,  Spaces: 2"), 1},
      {"picture only", true, "", false, u"", QString(), 0},
  };
  for (const PickUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.picture)
      OtherProgramCopiesPicture();
    else
      OtherProgramCopies(c.copied);
    Create(clipboard);
    if (c.storedSwitchOff)
      form->BeforeFormShow = [this] { form->cbClipAutoOnOff->setChecked(false); };
    Show();
    EXPECT_EQ(EditorText(), c.editor);
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(ChangeCount(), c.changes);
    EXPECT_EQ(form->cbClipAutoOnOff->isChecked(), !c.storedSwitchOff);
    EXPECT_EQ(form->JvClipboardMonitor1->Enabled(), !c.storedSwitchOff);
    // The last step of the show handler gives the editor the focus.
    EXPECT_TRUE(QTest::qWaitFor([this] { return form->JvMemo1->hasFocus(); }, 5000));
    EXPECT_TRUE(MemoFocused);
    EXPECT_TRUE(errors.boxes.empty());
    Destroy();
  }
}

TEST_F(StartUpTest, CreationSetsCaptionBannerIconAndForgetsTheLastMode) {
  LastCaseMode = kTitleCase;
  Create(clipboard);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Vellumor V1.7 - Brenwick"));
  EXPECT_EQ(form->Label10->text(), QStringLiteral("Vellumor"));
  EXPECT_FALSE(form->Label9->text().isEmpty());
  EXPECT_EQ(LastCaseMode, -1);
  EXPECT_FALSE(form->windowIcon().isNull());
  const QPixmap icon = form->ImgIcon1->pixmap();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.deviceIndependentSize().toSize(), QSize(32, 32));
  EXPECT_TRUE(form->pnlCount->Caption().isEmpty());
  // The dialog exists from the start, hidden, owned by the main window.
  ASSERT_NE(Form2, nullptr);
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_EQ(Form2->parentWidget(), form.get());
}

TEST_F(StartUpTest, ShowingTheWindowAgainDoesNotPickUpAgain) {
  OtherProgramCopies("first");
  Start(clipboard);
  ASSERT_EQ(EditorText(), u"first\r\n");
  form->cbClipAutoOnOff->setChecked(false);
  OtherProgramCopies("second");
  form->hide();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  OtherProgramPastes();
  EXPECT_EQ(EditorText(), u"first\r\n");
  EXPECT_EQ(ChangeCount(), 1);
}

}  // namespace
}  // namespace vellumor::testing
