// The X11 clipboard reader against real owners in a private X server: xclip
// in each text form, our own Qt clipboard, no owner at all, and the hostile
// owner for a read that must be dropped.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <optional>
#include <string>

#include "platform/clipboard/QtClipboard.h"
#include "platform/x11/X11ClipboardReader.h"
#include "tests/support/HostileOwner.h"
#include "tests/support/QtWait.h"
#include "tests/support/XTools.h"

namespace vellumor::testing {
namespace {

class X11ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader = X11ClipboardReader::Open();
    ASSERT_TRUE(reader) << "no X display";
  }
  void TearDown() override {
    // xclip serves until someone else owns the clipboard.
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
  }

  // Starts a read and runs the event loop until it is answered.
  std::optional<ClipboardRead> Read(int ms = 10000) {
    std::optional<ClipboardRead> result;
    progress = 0;
    reader->Start([&](ClipboardRead r) { result = std::move(r); }, [&] { ++progress; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, ms)) reader->Cancel();
    return result;
  }

  // Another program copies; returns once the change has reached us, so that
  // the new owner is the one that answers.
  static bool Copy(const QByteArray& bytes, const char* target = "UTF8_STRING") {
    QSignalSpy seen(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    return CopyByOtherProgram(bytes, QStringLiteral("clipboard"), QString::fromLatin1(target)) &&
           QTest::qWaitFor([&] { return !seen.isEmpty(); }, 10000);
  }

  std::unique_ptr<X11ClipboardReader> reader;
  int progress = 0;
};

struct FormCase {
  const char* name;
  QByteArray bytes;
  const char* target;
  ClipboardRead::Outcome outcome;
  std::u16string text;
};

TEST_F(X11ReaderTest, ReadsEachTextFormAndNothingElse) {
  const FormCase cases[] = {
      {"UTF8_STRING, LF breaks", "one\ntwo\n", "UTF8_STRING", ClipboardRead::Outcome::Text,
       u"one\r\ntwo\r\n"},
      {"UTF8_STRING, non-ASCII", "caf\xc3\xa9 \xe2\x82\xac", "UTF8_STRING",
       ClipboardRead::Outcome::Text, u"caf\u00e9 \u20ac"},
      {"empty text", "", "UTF8_STRING", ClipboardRead::Outcome::Text, u""},
      {"ends at the first zero", QByteArray("ab\0cd", 5), "UTF8_STRING",
       ClipboardRead::Outcome::Text, u"ab"},
      {"STRING only, Latin-1", "caf\xe9", "STRING", ClipboardRead::Outcome::Text, u"caf\u00e9"},
      {"text/plain;charset=utf-8 only", "plain\r\ntext", "text/plain;charset=utf-8",
       ClipboardRead::Outcome::Text, u"plain\r\ntext"},
      {"a picture only", "\x89PNG", "image/png", ClipboardRead::Outcome::NoText, u""},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Copy(c.bytes, c.target));
    const std::optional<ClipboardRead> r = Read();
    ASSERT_TRUE(r.has_value()) << "no answer";
    EXPECT_EQ(r->outcome, c.outcome);
    EXPECT_EQ(r->text, c.text);
  }
}

TEST_F(X11ReaderTest, NoOwnerMeansNoText) {
  HostileOwner owner;
  ASSERT_TRUE(owner.Start({"burst", "2", "10", "quit"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !owner.Running(); }, 5000));
  const std::optional<ClipboardRead> r = Read();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->outcome, ClipboardRead::Outcome::NoText);
}

// The program's own copy is read like any other while the event loop runs:
// Qt answers the request from it.
TEST_F(X11ReaderTest, ReadsTheProgramsOwnCopy) {
  QtClipboard own;
  own.writeText(u"own\r\ncopy");
  ASSERT_TRUE(own.ownsClipboard());
  const std::optional<ClipboardRead> r = Read();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->outcome, ClipboardRead::Outcome::Text);
  EXPECT_EQ(r->text, u"own\r\ncopy");
}

// 20 MB comes by INCR in parts, each reported as progress.
TEST_F(X11ReaderTest, ALargeTextArrivesWholeWithProgress) {
  QByteArray bytes(20'000'000, 'a');
  for (qsizetype i = 99; i < bytes.size(); i += 100) bytes[i] = '\n';
  ASSERT_TRUE(Copy(bytes));
  const std::optional<ClipboardRead> r = Read(60000);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->outcome, ClipboardRead::Outcome::Text);
  EXPECT_EQ(r->text.size(), 20'000'000u + 200'000u);
  EXPECT_EQ(r->text.substr(98, 4), u"a\r\na");
  EXPECT_GT(progress, 0);
}

// A read dropped while its owner says nothing never answers; the next read,
// from an owner that answers, does.
TEST_F(X11ReaderTest, ADroppedReadStaysSilentAndTheNextOneWorks) {
  HostileOwner owner;
  ASSERT_TRUE(owner.Start({"stall-incr", "3000000"}));
  bool answered = false;
  reader->Start([&](ClipboardRead) { answered = true; }, {});
  // Dropped once the owner has begun the transfer it never finishes.
  ASSERT_TRUE(owner.WaitFor("stalled"));
  reader->Cancel();
  owner.Stop();
  ASSERT_TRUE(Copy("after"));
  // A late answer to the dropped read would come before the next read's.
  const std::optional<ClipboardRead> r = Read();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, u"after");
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace vellumor::testing
