// Every caption of both windows fits its control at the designed size, with
// whatever faces the machine has: run once with the fonts the program
// installs and once with a private fontconfig configuration that holds only
// the DejaVu core faces (no condensed face). Nothing is cut: the whole
// caption's width is measured against the room its control draws it in.

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolButton>

#include "tests/support/QtWait.h"
#include "tests/ui/unit1_support.h"
#include "ui/Controls.h"

namespace vellumor::testing {
namespace {

class CaptionsTest : public Unit1Test {
 protected:
  FakeClipboard clipboard;
};

// The room, worked out from the style and the design, independently of the
// program's own fitting.
int Room(const QWidget* control, int rightLimit) {
  QStyle* style = control->style();
  int left = 0;
  int right = control->width() - 1;
  if (const auto* link = qobject_cast<const TLinkLabel*>(control)) {
    // Off the neighbours by two pixels on either side.
    left = 2 + (link->PictureSize().isValid() ? link->PictureSize().width() + 2 : 0);
    right -= 2;
  } else if (const auto* box = qobject_cast<const TLeftCheckBox*>(control)) {
    QStyleOptionButton opt;
    opt.initFrom(box);
    right -= style->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box).width() + 4;
  } else if (const auto* check = qobject_cast<const QCheckBox*>(control)) {
    QStyleOptionButton opt;
    opt.initFrom(check);
    opt.text = check->text();
    const QRect r = style->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
    left = r.left();
    right = r.right();
  } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
    QStyleOptionButton opt;
    opt.initFrom(button);
    const QRect r = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    left = r.left() + (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
    right = r.right();
  }
  right = std::min(right, rightLimit - control->x());
  return right - left + 1;
}

void ExpectFits(QWidget* control, int rightLimit = std::numeric_limits<int>::max()) {
  const QString caption = CaptionOf(control);
  ASSERT_FALSE(caption.isEmpty()) << control->objectName().toStdString();
  const int width = QFontMetrics(control->font()).horizontalAdvance(caption);
  EXPECT_LE(width, Room(control, rightLimit))
      << control->objectName().toStdString() << " \"" << caption.toStdString() << "\" in "
      << QFontInfo(control->font()).family().toStdString() << " stretch "
      << control->font().stretch();
}

TEST_F(CaptionsTest, TheFacesAreTheOnesThisRunIsFor) {
  const bool coreOnly = qgetenv("VELLUMOR_FONTS") == "core";
  EXPECT_EQ(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Condensed")), !coreOnly);
  EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));
}

TEST_F(CaptionsTest, EveryCaptionOfTheMainWindowFitsItsControl) {
  Start(clipboard);
  TForm1& f = *form;
  for (QWidget* control : std::initializer_list<QWidget*>{
           f.Label10, f.Label9, f.cbClipAutoOnOff, f.cbOnTop, f.btnSentence, f.btnLower, f.btnUpper,
           f.btnTitle, f.btnToggle, f.Button1, f.btnClipFormat, f.btnExclusion, f.JvLabel1,
           f.JvLabel2}) {
    ExpectFits(control);
  }
  // Inside the frame around it, whose right line is its last pixel.
  ExpectFits(f.cbAutoVellumor, f.Bevel2->geometry().right() - 1);
  // The link and the home button beside it do not meet.
  EXPECT_LE(f.JvLabel1->geometry().right(), f.SpeedButton1->geometry().left() - 1);
  // The captions themselves are as designed.
  EXPECT_EQ(f.cbClipAutoOnOff->text(),
            QStringLiteral("  Clipboard Text:      Auto Monitor On/Off"));
  EXPECT_EQ(f.cbAutoVellumor->text(), QStringLiteral("Auto change "));
  EXPECT_EQ(f.JvLabel2->Caption(), QStringLiteral("Email Feedback"));
}

TEST_F(CaptionsTest, EveryButtonOfTheDialogFitsItsCaption) {
  Start(clipboard);
  Form2->ShowDialog();
  for (QWidget* control : std::initializer_list<QWidget*>{Form2->btnAdd, Form2->btnClose,
                                                          Form2->btnDelete, Form2->btnDeleteAll}) {
    ExpectFits(control);
  }
}

}  // namespace
}  // namespace vellumor::testing
