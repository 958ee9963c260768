// The system clipboard under a real X server, with xclip as the other
// program: what QtClipboard reads and writes, and what the monitor reports.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QtTest/QTest>
#include <stdexcept>

#include "platform/clipboard/QtClipboard.h"
#include "platform/window/ErrorBox.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/XTools.h"

namespace vellumor {
namespace {

using testing::CopyByOtherProgram;
using testing::PasteByOtherProgram;

// Counts Qt's own reports of the CLIPBOARD selection, so a test knows when a
// report has been delivered without sleeping.
class RawReports : public QObject {
 public:
  RawReports() {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode m) {
      if (m == QClipboard::Clipboard) ++count;
    });
  }
  int count = 0;
};

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&monitor, &ClipboardMonitor::changed, [this] {
      ++reports;
      reportedTexts.push_back(clipboard.readText());
    });
  }

  // Another program copies; returns once Qt has delivered its report.
  void OtherProgramCopies(const QByteArray& text) {
    const int before = raw.count;
    ASSERT_TRUE(CopyByOtherProgram(text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return raw.count > before; }, 5000));
  }

  QtClipboard clipboard;
  ClipboardMonitor monitor{clipboard};
  RawReports raw;
  int reports = 0;
  std::vector<std::u16string> reportedTexts;
  testing::ErrorBoxRecorder errors;
};

TEST_F(MonitorTest, AnotherProgramsCopyIsReportedOnce) {
  OtherProgramCopies("abc");
  ASSERT_EVENTUALLY_EQ(reports, 1);
  EXPECT_EQ(reportedTexts.back(), u"abc");
  OtherProgramCopies("def");
  ASSERT_EVENTUALLY_EQ(reports, 2);
  EXPECT_EQ(reportedTexts.back(), u"def");
}

TEST_F(MonitorTest, OwnCopiesNeverReportInManyRepeats) {
  for (int i = 0; i < 40; ++i) {
    clipboard.writeText(u"own copy " + std::u16string(1, char16_t(u'A' + i % 26)) + u"\r\n");
    QCoreApplication::processEvents();
  }
  // X delivers reports in order: once the next program's report is in, any
  // report of our copies would have been seen.
  OtherProgramCopies("sentinel");
  ASSERT_EVENTUALLY_EQ(reports, 1);
  EXPECT_EQ(reportedTexts.back(), u"sentinel");
  EXPECT_EQ(reports, 1);
}

TEST_F(MonitorTest, OwnCopyReportedLaterFromTheQueueStaysSilent) {
  // Platforms that post the report instead of sending it from inside the
  // write deliver it after the write has returned.
  clipboard.writeText(u"mine");
  bool delivered = false;
  QTimer::singleShot(0, QGuiApplication::clipboard(), [&] {
    emit QGuiApplication::clipboard()->changed(QClipboard::Clipboard);
    delivered = true;
  });
  ASSERT_EVENTUALLY(delivered);
  DeliverPendingEvents();
  EXPECT_EQ(reports, 0);
}

TEST_F(MonitorTest, MouseSelectionDoesNotCount) {
  // Another program holds the clipboard, so nothing is ours to ignore.
  OtherProgramCopies("before");
  ASSERT_EVENTUALLY_EQ(reports, 1);
  ASSERT_TRUE(CopyByOtherProgram("selected with the mouse", "primary"));
  OtherProgramCopies("sentinel");
  ASSERT_EVENTUALLY_EQ(reports, 2);
  EXPECT_EQ(reportedTexts.back(), u"sentinel");
  EXPECT_EQ(reports, 2);
}

TEST_F(MonitorTest, DisabledMonitorIsSilentAndEnablingReportsNothingByItself) {
  monitor.SetEnabled(false);
  OtherProgramCopies("while off");
  QCoreApplication::processEvents();
  EXPECT_EQ(reports, 0);
  monitor.SetEnabled(true);
  EXPECT_TRUE(monitor.Enabled());
  QCoreApplication::processEvents();
  EXPECT_EQ(reports, 0);
  OtherProgramCopies("while on");
  ASSERT_EVENTUALLY_EQ(reports, 1);
}

TEST_F(MonitorTest, ErrorInTheHandlerGoesToTheErrorBox) {
  QObject::connect(&monitor, &ClipboardMonitor::changed, [] { throw std::runtime_error("boom"); });
  OtherProgramCopies("x");
  ASSERT_EVENTUALLY_EQ(errors.boxes.size(), 1u);
  EXPECT_EQ(errors.boxes.front().message, "boom.");
}

class QtClipboardTest : public ::testing::Test {
 protected:
  QtClipboard clipboard;
};

TEST_F(QtClipboardTest, OurTextReachesOtherProgramsWithLfLineBreaks) {
  clipboard.writeText(u"Abc\r\ndef\r\n");
  EXPECT_TRUE(clipboard.ownsClipboard());
  EXPECT_EQ(PasteByOtherProgram(), QByteArray("Abc\ndef\n"));
  // And the text comes back as the editor holds it.
  EXPECT_EQ(clipboard.readText(), u"Abc\r\ndef\r\n");
}

TEST_F(QtClipboardTest, OurTextKeepsEveryCharacter) {
  const std::u16string text = u"a\u00A0b\u2028c \U0001F600 \u00E9\u0301";
  clipboard.writeText(text);
  EXPECT_EQ(QString::fromUtf8(PasteByOtherProgram()), QString::fromStdU16String(text));
}

struct ReadCase {
  const char* name;
  QByteArray copied;
  std::u16string read;
};

class QtClipboardReadTest : public QtClipboardTest,
                            public ::testing::WithParamInterface<ReadCase> {};

TEST_P(QtClipboardReadTest, ReadsAnotherProgramsText) {
  ASSERT_TRUE(CopyByOtherProgram(GetParam().copied));
  ASSERT_EVENTUALLY(!clipboard.ownsClipboard());
  EXPECT_TRUE(clipboard.hasText());
  // xclip takes the clipboard over from the child it leaves behind, possibly
  // after the command has returned; until then the previous case's xclip
  // still serves its own text.
  EXPECT_EVENTUALLY_EQ(clipboard.readText(), GetParam().read);
  EXPECT_FALSE(clipboard.ownsClipboard());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QtClipboardReadTest,
    ::testing::Values(ReadCase{"Plain", "hello", u"hello"}, ReadCase{"Empty", "", u""},
                      ReadCase{"LineBreaksOfEveryKind", "a\nb\r\nc\rd\n", u"a\r\nb\r\nc\r\nd\r\n"},
                      ReadCase{"NoBreakSpaceAndLineSeparator",
                               "a\xC2\xA0"
                               "b\xE2\x80\xA8"
                               "c",
                               u"a\u00A0b\u2028c"},
                      ReadCase{"Supplementary", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      ReadCase{"EndsAtFirstZero", QByteArray("ab\0cd", 5), u"ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtClipboardTest, OnlyAPictureIsNoText) {
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJg"
      "gg==");
  ASSERT_TRUE(CopyByOtherProgram(png, "clipboard", "image/png"));
  ASSERT_EVENTUALLY(!clipboard.ownsClipboard());
  EXPECT_FALSE(clipboard.hasText());
  EXPECT_EQ(clipboard.readText(), u"");
}

TEST_F(QtClipboardTest, ReadsTheClipboardNotTheMouseSelection) {
  ASSERT_TRUE(CopyByOtherProgram("clipboard text"));
  ASSERT_TRUE(CopyByOtherProgram("mouse selection", "primary"));
  ASSERT_EVENTUALLY(!clipboard.ownsClipboard());
  EXPECT_EQ(clipboard.readText(), u"clipboard text");
}

TEST_F(QtClipboardTest, WritesTheClipboardNotTheMouseSelection) {
  ASSERT_TRUE(CopyByOtherProgram("mouse selection", "primary"));
  clipboard.writeText(u"clipboard text");
  EXPECT_EQ(PasteByOtherProgram("primary"), QByteArray("mouse selection"));
  EXPECT_EQ(PasteByOtherProgram("clipboard"), QByteArray("clipboard text"));
}

}  // namespace
}  // namespace vellumor
