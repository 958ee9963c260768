// The typical use from end to end, on the real clipboard: another program
// copies, the editor picks the text up, "Auto change " is ticked, a case
// button is pressed, and another program pastes the converted text.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

class TypicalUseTest : public Unit1Test {
 protected:
  QtClipboard clipboard;
};

TEST_F(TypicalUseTest, CopyConvertPaste) {
  OtherProgramCopies("text from before the start");
  Start(clipboard);
  ASSERT_EQ(EditorText(), u"text from before the start\r\n");

  // 1-2: another program copies; the editor takes it and counts it.
  OtherProgramCopies("hello world. second line\nthird");
  EXPECT_EQ(EditorText(), u"hello world. second line\r\nthird\r\n");
  EXPECT_EQ(Status(), QStringLiteral("Words: 5 ,  Characters: 31 ,  Spaces: 33"));

  // 3: "Auto change " ticked, "UPPER CASE" pressed: the converted text is on
  // the clipboard with the platform's line breaks.
  Click(form->cbAutoVellumor);
  Click(form->btnUpper);
  EXPECT_EQ(EditorText(), u"HELLO WORLD. SECOND LINE\r\nTHIRD\r\n");
  EXPECT_EQ(OtherProgramPastes(), QByteArray("HELLO WORLD. SECOND LINE\nTHIRD\n"));

  // 4: a word on the exclusion list, added through the dialog, goes back to
  // lower case, and the clipboard ends with that final text.
  Click(form->btnExclusion);
  ASSERT_TRUE(Form2->isVisible());
  Form2->edAdd->setText(QStringLiteral("world"));
  Click(Form2->btnAdd);
  Click(Form2->btnClose);
  ASSERT_FALSE(Form2->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  Click(form->btnTitle);
  EXPECT_EQ(EditorText(), u"Hello world. Second Line\r\nThird");
  // 5: the program's own copy did not come back into the editor.
  EXPECT_EQ(OtherProgramPastes(), QByteArray("Hello world. Second Line\nThird"));
  EXPECT_EQ(EditorText(), u"Hello world. Second Line\r\nThird");

  // 6: another word added: the next click follows the list as it is now,
  // not the one of the click before.
  Click(form->btnExclusion);
  ASSERT_TRUE(Form2->isVisible());
  Form2->edAdd->setText(QStringLiteral("line"));
  Click(Form2->btnAdd);
  Click(Form2->btnClose);
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  Click(form->btnUpper);
  EXPECT_EQ(EditorText(), u"HELLO world. SECOND line\r\nTHIRD");
  EXPECT_EQ(OtherProgramPastes(), QByteArray("HELLO world. SECOND line\nTHIRD"));
  EXPECT_TRUE(errors.boxes.empty());
}

}  // namespace
}  // namespace vellumor::testing
