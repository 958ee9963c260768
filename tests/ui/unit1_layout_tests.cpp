// The main window's layout at 96 dpi: the designed places, sizes and
// captions, the regions when the window is resized, the minimum outer size,
// the tab order, colours, fonts and pictures.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

// Checks the form against hard-coded pixel rectangles, strings, colours and fonts, with a new
// fixture and so a new fake clipboard for each test. Tests that read only static properties build
// the form with Create. Those that need a frame, keyboard focus, painting or the pointer go
// through Start, then mostly poll with a timeout, because the window system answers later than the
// call. ASSERT guards whatever the following lines depend on, while EXPECT lets a table run on to
// its end. A changed design has to be carried into both the fixed table and the formulas for
// resized windows.
class LayoutTest : public Unit1Test {
 protected:
  FakeClipboard clipboard;
};

// One row of the layout table. The rect is in the parent's coordinates, as QWidget::geometry()
// reports it, so a control's parent and place have to be changed together.
struct Place {
  const char* name;
  QWidget* control;
  QWidget* parent;
  QRect rect;
};

TEST_F(LayoutTest, DesignedPlacesAndSizes) {
  Create(clipboard);
  TForm1& f = *form;
  // The rectangles below hold at this size only. The bands stack to it: 39 + 17 + 280 + 22 + 23 =
  // 381 in height, and 296 + 113 = 409 in width for the editor and the button panel.
  ASSERT_EQ(f.size(), QSize(409, 381));
  const Place places[] = {
      {"Panel2", f.Panel2, &f, {0, 0, 409, 39}},
      {"ImgIcon1", f.ImgIcon1, f.Panel2, {3, 5, 32, 33}},
      {"Label10", f.Label10, f.Panel2, {41, 5, 123, 18}},
      {"Label9", f.Label9, f.Panel2, {86, 24, 76, 13}},
      {"Panel3", f.Panel3, &f, {0, 39, 409, 17}},
      {"Bevel1", f.Bevel1, f.Panel3, {0, 0, 301, 17}},
      {"cbClipAutoOnOff", f.cbClipAutoOnOff, f.Panel3, {1, 1, 217, 15}},
      {"cbOnTop", f.cbOnTop, f.Panel3, {311, 1, 97, 15}},
      {"JvMemo1", f.JvMemo1, &f, {0, 56, 296, 280}},
      {"Panel1", f.Panel1, &f, {296, 56, 113, 280}},
      {"pnlCount", f.pnlCount, &f, {0, 336, 409, 22}},
      {"pnlBottom", f.pnlBottom, &f, {0, 358, 409, 23}},
      {"SpeedButton1", f.SpeedButton1, f.pnlBottom, {384, 1, 24, 21}},
      {"JvLabel1", f.JvLabel1, f.pnlBottom, {237, 1, 147, 21}},
      {"JvLabel2", f.JvLabel2, f.pnlBottom, {555, 5, 75, 13}},
      {"btnSentence", f.btnSentence, f.Panel1, {15, 6, 83, 25}},
      {"btnLower", f.btnLower, f.Panel1, {15, 37, 83, 25}},
      {"btnUpper", f.btnUpper, f.Panel1, {15, 68, 83, 25}},
      {"btnTitle", f.btnTitle, f.Panel1, {15, 99, 83, 25}},
      {"btnToggle", f.btnToggle, f.Panel1, {15, 130, 83, 25}},
      {"Button1", f.Button1, f.Panel1, {16, 161, 81, 25}},
      {"btnClipFormat", f.btnClipFormat, f.Panel1, {16, 196, 81, 25}},
      {"cbAutoVellumor", f.cbAutoVellumor, f.Panel1, {24, 226, 95, 17}},
      {"btnExclusion", f.btnExclusion, f.Panel1, {16, 251, 81, 25}},
      {"Bevel2", f.Bevel2, f.Panel1, {6, 192, 99, 53}},
  };
  // The trace names the row, since the comparisons alone would print bare pointers and rectangles.
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.control->parentWidget(), p.parent);
    EXPECT_EQ(p.control->geometry(), p.rect);
  }
}

TEST_F(LayoutTest, CaptionsHintsAndInitialStates) {
  Create(clipboard);
  TForm1& f = *form;
  const std::pair<QString, QString> captions[] = {
      {f.cbClipAutoOnOff->text(), QStringLiteral("  Clipboard Text:      Auto Monitor On/Off")},
      {f.cbOnTop->text(), QStringLiteral("Keep on Top")},
      {f.btnSentence->text(), QStringLiteral("Sentence case")},
      {f.btnLower->text(), QStringLiteral("lower case")},
      {f.btnUpper->text(), QStringLiteral("UPPER CASE")},
      {f.btnTitle->text(), QStringLiteral("Title Case")},
      {f.btnToggle->text(), QStringLiteral("tOgGle cAsE")},
      {f.Button1->text(), QStringLiteral("Clear")},
      {f.btnClipFormat->text(), QStringLiteral("Clipboard")},
      {f.cbAutoVellumor->text(), QStringLiteral("Auto change ")},
      {f.btnExclusion->text(), QStringLiteral("Exclude")},
      {f.JvLabel1->Caption(), QStringLiteral("Email: Contact / Feedback")},
      {f.JvLabel2->Caption(), QStringLiteral("Email Feedback")},
      {f.SpeedButton1->toolTip(), QStringLiteral("Open Home Page")},
      {f.JvLabel1->toolTip(), QStringLiteral("Email Feedback")},
      {f.JvLabel2->toolTip(), QStringLiteral("Email Feedback")},
  };
  for (const auto& [actual, expected] : captions) EXPECT_EQ(actual, expected);
  EXPECT_TRUE(f.cbClipAutoOnOff->isChecked());
  EXPECT_FALSE(f.cbOnTop->isChecked());
  EXPECT_FALSE(f.cbAutoVellumor->isChecked());
  // This is why the tab order test leaves the button out of its list.
  EXPECT_EQ(f.SpeedButton1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(f.JvMemo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(f.JvMemo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(LayoutTest, PicturesAreSixteenPixelsAndOnTheirButtons) {
  Create(clipboard);
  TForm1& f = *form;
  // The size is checked in device independent pixels, while pixelColor below counts real ones. The
  // two agree at a pixel ratio of 1, where 15 is the last row and column. One fully transparent
  // corner of the three is enough, so a drawing may reach into the others.
  for (const QPixmap& picture : f.ImageList) {
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(16, 16));
    const QImage image = picture.toImage();
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(image.pixelColor(0, 15).alpha() == 0 || image.pixelColor(15, 0).alpha() == 0 ||
                  image.pixelColor(15, 15).alpha() == 0,
              true)
        << "transparent around the drawing";
  }
  // The element type is spelled out so that pointers to different button classes can share one
  // list through their common base.
  for (QAbstractButton* withPicture : std::initializer_list<QAbstractButton*>{
           f.Button1, f.btnClipFormat, f.btnExclusion, f.SpeedButton1}) {
    EXPECT_FALSE(withPicture->icon().isNull()) << withPicture->objectName().toStdString();
    EXPECT_EQ(withPicture->iconSize(), QSize(16, 16));
  }
  for (QAbstractButton* plain : std::initializer_list<QAbstractButton*>{
           f.btnSentence, f.btnLower, f.btnUpper, f.btnTitle, f.btnToggle}) {
    EXPECT_TRUE(plain->icon().isNull()) << plain->objectName().toStdString();
  }
}

TEST_F(LayoutTest, TheWindowCannotBeMadeSmallerThan425By420Outside) {
  Start(clipboard);
  // Until the window is framed, both geometries are equal, and the outer sizes compared below
  // would really be client sizes.
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->frameGeometry() != form->geometry(); }, 5000))
      << "the window manager never framed the window";
  // Asked by the program and by the window manager on a user's behalf.
  form->resize(100, 100);
  // The limit applies to the frame, so the smallest client area is 425 by 420 less whatever
  // margins the window manager adds.
  EXPECT_TRUE(
      QTest::qWaitFor([this] { return form->frameGeometry().size() == QSize(425, 420); }, 5000))
      << "outer size " << form->frameGeometry().width() << "x" << form->frameGeometry().height();
  // Our own request has to reach the server first, or it would undo the next.
  form->resize(700, 600);
  const QString id = QString::number(form->winId());
  // The server is asked through xdotool because form->size() may already give the new size while
  // the request is still on its way.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QByteArray shape =
            RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id}).out;
        return shape.contains("Geometry: 700x600");
      },
      5000));
  // This request comes from another client, so it tests the limit that the window manager knows
  // of, not one applied inside form->resize().
  RunTool(QStringLiteral("xdotool"),
          {QStringLiteral("windowsize"), id, QStringLiteral("50"), QStringLiteral("50")});
  EXPECT_TRUE(
      QTest::qWaitFor([this] { return form->frameGeometry().size() == QSize(425, 420); }, 5000))
      << "outer size " << form->frameGeometry().width() << "x" << form->frameGeometry().height();
  // No maximum.
  form->resize(1200, 900);
  // Compares the client area, which is what resize() sets; the frame comes on top of it.
  EXPECT_TRUE(QTest::qWaitFor([this] { return form->size() == QSize(1200, 900); }, 5000));
}

TEST_F(LayoutTest, RegionsFollowTheWindowSize) {
  Start(clipboard);
  struct Width {
    QSize size;
    bool linkInView;    // JvLabel2 shows in the link bar
    bool linksOverlap;  // and runs into JvLabel1
  };
  // The widths sit on both sides of each change. JvLabel2 covers x 555 to 629, so a bar 555 wide
  // shows none of it and one 556 wide shows a single column. JvLabel1 starts at w - 172: at 801
  // that is 629, sharing one column with JvLabel2, and at 802 it is 630, just clear of it.
  const Width widths[] = {{{440, 400}, false, false}, {{555, 420}, false, false},
                          {{556, 420}, true, false},  {{700, 420}, true, true},
                          {{801, 500}, true, true},   {{802, 500}, true, false},
                          {{1000, 700}, true, false}};
  for (const auto& [size, linkInView, linksOverlap] : widths) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    form->resize(size);
    // The init capture copies size under a new name because C++17 does not let a lambda capture a
    // structured binding.
    ASSERT_TRUE(QTest::qWaitFor([&, wanted = size] { return form->size() == wanted; }, 5000));
    TForm1& f = *form;
    const int w = size.width();
    const int h = size.height();
    EXPECT_EQ(f.Panel2->geometry(), QRect(0, 0, w, 39));
    EXPECT_EQ(f.Panel3->geometry(), QRect(0, 39, w, 17));
    EXPECT_EQ(f.pnlBottom->geometry(), QRect(0, h - 23, w, 23));
    EXPECT_EQ(f.pnlCount->geometry(), QRect(0, h - 45, w, 22));
    // The 101 is the height of the four full-width bands, 39 + 17 + 22 + 23. At 440 by 400 the
    // panel starts at x 327 and is 299 high, and the editor takes the 327 pixels to its left.
    EXPECT_EQ(f.Panel1->geometry(), QRect(w - 113, 56, 113, h - 101));
    EXPECT_EQ(f.JvMemo1->geometry(), QRect(0, 56, w - 113, h - 101));
    // At the designed size the bevel is 301 wide against the editor's 296; once the window has
    // been resized the two must match.
    EXPECT_EQ(f.Bevel1->width(), f.JvMemo1->width());
    EXPECT_EQ(f.cbClipAutoOnOff->geometry(), QRect(1, 1, 217, 15));
    // The right-anchored controls keep their distance from the right edge. With w = 409, the
    // offsets 98, 25 and 172 give the designed 311, 384 and 237.
    EXPECT_EQ(f.cbOnTop->geometry(), QRect(w - 98, 1, 97, 15));
    EXPECT_EQ(f.SpeedButton1->geometry(), QRect(w - 25, 1, 24, 21));
    EXPECT_EQ(f.JvLabel1->geometry(), QRect(w - 172, 1, 147, 21));
    EXPECT_EQ(f.JvLabel2->geometry(), QRect(555, 5, 75, 13)) << "anchored left and top";
    EXPECT_EQ(!f.JvLabel2->visibleRegion().isEmpty(), linkInView);
    EXPECT_EQ(f.JvLabel1->geometry().intersects(f.JvLabel2->geometry()), linksOverlap);
    // The buttons keep their place inside the panel while the panel itself moves. The lookup goes
    // by object name, so that name must stay.
    EXPECT_EQ(f.Panel1->findChild<QPushButton*>(QStringLiteral("btnSentence"))->pos(),
              QPoint(15, 6));
  }
}

TEST_F(LayoutTest, TabMovesThroughTheControlsInTheirOrder) {
  Start(clipboard);
  // The walk has to begin in the editor: the first Tab then leads to btnSentence, and the last one
  // closes the circle back here.
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->JvMemo1->hasFocus(); }, 5000));
  // The links of the link bar (tab 4) take the focus too, for the keyboard
  // and for screen readers; the home button does not, nor, at the designed
  // width, the second link, which lies beyond the bar's edge.
  const char* const order[] = {"btnSentence", "btnLower",      "btnUpper",        "btnTitle",
                               "btnToggle",   "btnClipFormat", "cbAutoVellumor",  "btnExclusion",
                               "Button1",     "JvLabel1",      "cbClipAutoOnOff", "cbOnTop",
                               "JvMemo1"};
  for (const char* name : order) {
    // Each key goes to whatever holds the focus now, so one wrong stop also shifts the names that
    // follow. The null check protects the next line and the next key press.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), name);
  }
  // The editor received the first Tab, so a tab character would show up here if it had taken the
  // key as text.
  EXPECT_EQ(EditorText(), u"") << "Tab moves the focus, it types nothing";
}

// Counts exact matches only, so blended edge pixels of anti-aliased text are left out. QRect's
// right() and bottom() are the last column and row inside the area, hence the <= in both loops.
int CountPixels(const QImage& image, const QRect& area, const QColor& color) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == color) ++n;
  return n;
}

TEST_F(LayoutTest, BannerAndLinkBarColoursAndFonts) {
  Start(clipboard);
  TForm1& f = *form;
  const QImage shot = f.grab().toImage();
  const int w = f.width();
  const int h = f.height();
  // Empty spots of the banner and the link bar show their own colours.
  EXPECT_EQ(shot.pixelColor(w - 20, 20), QColor(0x80, 0x80, 0x80));
  // Row h - 12 lies within the 23 pixel high bottom bar, and x 60 is left of both links.
  EXPECT_EQ(shot.pixelColor(60, h - 12), QColor(0xB4, 0xB4, 0xB4));
  // White text on the grey banner: anti-aliased, so count what is clearly lighter.
  const auto light = [&](const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (qGray(shot.pixel(x, y)) > 0xD0) ++n;
    return n;
  };
  // The label geometry is relative to Panel2, yet it can index the picture of the whole form
  // because Panel2 sits at its origin.
  EXPECT_GT(light(f.Label10->geometry()), 40) << "white banner title";
  EXPECT_GT(light(f.Label9->geometry()), 15) << "white credit line";

  // family() returns the name that was asked for, not the font found for it, so this holds on a
  // machine without Tahoma too.
  EXPECT_EQ(f.font().family(), QStringLiteral("Tahoma"));
  // pixelSize() is -1 for a font set in points, so this also requires the size to be set in
  // pixels.
  EXPECT_EQ(f.font().pixelSize(), 11);
  for (QWidget* control : std::initializer_list<QWidget*>{f.btnUpper, f.cbAutoVellumor, f.Label9,
                                                          f.JvLabel1, f.pnlCount, f.JvMemo1})
    EXPECT_EQ(control->font().pixelSize(), 11) << control->objectName().toStdString();
  EXPECT_EQ(f.Label10->font().family(), QStringLiteral("Verdana"));
  EXPECT_EQ(f.Label10->font().pixelSize(), 16);
  EXPECT_TRUE(f.Label10->font().bold());
}

TEST_F(LayoutTest, LinkLabelsTurnPurpleUnderThePointer) {
  Start(clipboard);
  // At 900 the links stand apart and in full view, JvLabel1 from x 728 and JvLabel2 from 555 to
  // 629. At the designed width the second would be out of the pointer's reach.
  form->resize(900, 450);
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->width() == 900; }, 5000));
  for (TLinkLabel* link : {form->JvLabel1, form->JvLabel2}) {
    SCOPED_TRACE(link->objectName().toStdString());
    const QRect all = link->rect();
    EXPECT_GT(CountPixels(link->grab().toImage(), all, TLinkLabel::LinkColor()), 10);
    QTest::mouseMove(link, all.center());
    EXPECT_TRUE(QTest::qWaitFor([link] { return link->HotTracking(); }, 5000));
    const QImage hot = link->grab().toImage();
    EXPECT_GT(CountPixels(hot, all, TLinkLabel::HotTrackColor()), 10);
    // No pixel of the normal colour may remain, so the whole label has to be repainted, not just
    // part of it.
    EXPECT_EQ(CountPixels(hot, all, TLinkLabel::LinkColor()), 0);
    // Moving onto the editor makes the pointer leave the link, which must then drop its hot state
    // before the loop goes on.
    QTest::mouseMove(form->JvMemo1, QPoint(20, 20));
    EXPECT_TRUE(QTest::qWaitFor([link] { return !link->HotTracking(); }, 5000));
  }
}

}  // namespace
}  // namespace vellumor::testing
