// The application error box: its texts, the real box, and the guard that
// routes every escaping error to it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <stdexcept>

#include "platform/window/ErrorBox.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/QtWait.h"

namespace vellumor {
namespace {

// Pins down how errors reach the user as text, as a real box and through Guarded. Two
// parameterized suites feed strings to the message and caption functions and compare the results.
// One test opens the real modal box and closes it from a timer that runs while the box blocks. The
// remaining tests throw inside Guarded and read the captions and messages back from a recorder
// held by the fixture.
struct MessageCase {
  QString in;
  QString shown;
};

class ErrorBoxMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorBoxMessageTest, AppendsAFullStopAfterCharactersAboveIt) {
  EXPECT_EQ(ErrorBoxMessage(GetParam().in), GetParam().shown);
}

// The rule compares the last UTF-16 unit with U+002E: '7' (U+0037) and '?' (U+003F) gain a stop,
// while '!' (U+0021), ')' (U+0029) and a space (U+0020) do not. The emoji ends in a low surrogate,
// which is also above it. Empty text stays empty.
INSTANTIATE_TEST_SUITE_P(Rule, ErrorBoxMessageTest,
                         ::testing::Values(MessageCase{"Cannot set clipboard",
                                                       "Cannot set clipboard."},
                                           MessageCase{"ends in a digit 7", "ends in a digit 7."},
                                           MessageCase{"a question?", "a question?."},
                                           MessageCase{"slash/", "slash/."},  // U+002F, just above
                                           MessageCase{"done.", "done."},     // U+002E itself
                                           MessageCase{"dash-", "dash-"},     // U+002D, below
                                           MessageCase{"wow!", "wow!"}, MessageCase{"(x)", "(x)"},
                                           MessageCase{"space ", "space "}, MessageCase{"", ""},
                                           MessageCase{QString::fromUtf16(u"caf\u00E9"),
                                                       QString::fromUtf16(u"caf\u00E9.")},
                                           MessageCase{QString::fromUtf16(u"emoji \U0001F600"),
                                                       QString::fromUtf16(u"emoji \U0001F600.")}));

struct CaptionCase {
  QString programFile;
  QString caption;
};

class ErrorBoxCaptionTest : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(ErrorBoxCaptionTest, IsTheProgramNameUpToItsFirstFullStop) {
  EXPECT_EQ(ErrorBoxCaptionFor(GetParam().programFile), GetParam().caption);
}

// The directory goes first, so the stop in "/x.y/" cuts nothing; then "my.tool.exe" ends at its
// first stop. Letters after the first are lowered one by one, without context: the last capital
// sigma becomes U+03C3, not the word-final U+03C2.
INSTANTIATE_TEST_SUITE_P(
    Rule, ErrorBoxCaptionTest,
    ::testing::Values(CaptionCase{"/opt/app/Vellumor", "Vellumor"},
                      CaptionCase{"C:/Programs/VELLUMOR.EXE", "Vellumor"},
                      CaptionCase{"/x.y/vellumor", "vellumor"},  // the first letter is kept
                      CaptionCase{"/bin/my.tool.exe", "my"},
                      CaptionCase{"/bin/ABC-2_XYZ", "Abc-2_xyz"},
                      CaptionCase{QString::fromUtf16(u"/bin/\u00C4\u00D6\u00DC"),
                                  QString::fromUtf16(u"\u00C4\u00F6\u00FC")},
                      CaptionCase{QString::fromUtf16(u"/bin/\u03A3\u0391\u03A3"),
                                  QString::fromUtf16(u"\u03A3\u03B1\u03C3")},
                      CaptionCase{"/bin/.hidden", ""}));

TEST(ErrorBoxCaption, ComesFromThisProgramsFile) {
  // Depends on the test executable's file name; renaming the target breaks this and the other
  // caption checks.
  EXPECT_EQ(ErrorBoxCaption(), "platform_error_box_tests");
}

TEST(ErrorBox, RealBoxHasTheErrorIconAnOkButtonAndBothTexts) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool seen = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Ticks may come before the box is up or after it has been handled.
    if (box == nullptr || seen) return;
    seen = true;
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    // Ends the blocking call below, so everything must be read from the box before this.
    box->button(QMessageBox::Ok)->click();
  });
  // Must start before ShowErrorBox, which does not return until the box is closed.
  probe.start(10);
  ShowErrorBox("Cannot set clipboard");  // returns once OK is pressed
  ASSERT_TRUE(seen);
  EXPECT_EQ(title, "platform_error_box_tests");
  EXPECT_EQ(text, "Cannot set clipboard.");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::Ok);
}

class GuardedTest : public ::testing::Test {
 protected:
  QStringList Captions() const { return errors.Captions(); }
  QStringList Messages() const { return errors.Messages(); }
  // A fresh fixture for each test means no messages carry over.
  testing::ErrorBoxRecorder errors;
};

TEST_F(GuardedTest, StandardErrorIsShownByItsMessage) {
  bool after = false;
  Guarded([&] {
    throw std::runtime_error("Cannot set clipboard");
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(Messages(), QStringList{"Cannot set clipboard."});
  EXPECT_EQ(Captions(), QStringList{"platform_error_box_tests"});
}

TEST_F(GuardedTest, Utf8MessageArrivesIntact) {
  Guarded([] {
    // The literal is split because a hex escape takes in every hex digit after it: "\x9Fe" would
    // be one escape.
    throw std::invalid_argument(
        "Gr\xC3\xBC\xC3\x9F"
        "e");
  });
  EXPECT_EQ(Messages(), QStringList{QString::fromUtf16(u"Gr\u00FC\u00DFe.")});
}

TEST_F(GuardedTest, AnyOtherThrownThingIsShownToo) {
  Guarded([] { throw 42; });
  // Stops here if nothing was recorded, since the next line indexes the list.
  ASSERT_EQ(Messages().size(), 1);
  EXPECT_FALSE(Messages()[0].isEmpty());
}

TEST_F(GuardedTest, NoErrorNoBox) {
  int runs = 0;
  Guarded([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(GuardedTest, ABoxThatFailsItselfStillStopsThere) {
  // Replaces the shower, so handling the first error throws a second one.
  SetErrorBoxShower([](const QString&, const QString&) { throw std::runtime_error("no box"); });
  EXPECT_NO_THROW(Guarded([] { throw std::runtime_error("first"); }));
}

TEST_F(GuardedTest, ProtectsQtFromAThrowingSlot) {
  // Run from the event loop, as every slot is.
  bool ran = false;
  QTimer::singleShot(0, [&] {
    Guarded([&] {
      // Set before the throw, or the wait below would never end successfully.
      ran = true;
      throw std::runtime_error("in a slot");
    });
  });
  ASSERT_EVENTUALLY(ran);
  EXPECT_EQ(Messages(), QStringList{"in a slot."});
}

}  // namespace
}  // namespace vellumor
