// The X11 clipboard reader against real owners in a private X server: xclip
// in each text form, our own Qt clipboard, no owner at all, and the hostile
// owner for a read that must be dropped.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QByteArray>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/clipboard/QtClipboard.h"
#include "platform/x11/X11ClipboardReader.h"
#include "tests/support/HostileOwner.h"
#include "tests/support/ProcessMemory.h"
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
  reader->Start([&](const ClipboardRead&) { answered = true; }, {});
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

struct CutCase {
  const char* name;
  QStringList args;
  ClipboardRead::Outcome outcome;
};

// An answer in units of 16 or 32 bits is no text; a transfer whose part is
// deleted before it is read, or whose owner goes in the middle of it, is a
// failed read at once, never the text that had come until then.
TEST_F(X11ReaderTest, WrongUnitsAndCutOffTransfersAreNotText) {
  const CutCase cases[] = {
      {"UTF8_STRING in 16-bit units", {"wrong-format", "16"}, ClipboardRead::Outcome::NoText},
      {"UTF8_STRING in 32-bit units", {"wrong-format", "32"}, ClipboardRead::Outcome::NoText},
      {"a part deleted before it is read",
       {"deleted-part", "3000000"},
       ClipboardRead::Outcome::Failed},
      {"the owner quits in the middle", {"quit-incr", "3000000"}, ClipboardRead::Outcome::Failed},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostileOwner owner;
    ASSERT_TRUE(owner.Start(c.args));
    const std::optional<ClipboardRead> r = Read();
    ASSERT_TRUE(r.has_value()) << "no answer";
    EXPECT_EQ(r->outcome, c.outcome);
    EXPECT_EQ(r->text, u"");
  }
}

constexpr std::uint64_t kSmallLimit = std::uint64_t{8} << 20;

class LimitedReaderTest : public X11ReaderTest {
 protected:
  void SetUp() override {
    reader = X11ClipboardReader::Open(nullptr, kSmallLimit);
    ASSERT_TRUE(reader) << "no X display";
  }
  // A file of n bytes of text, for the owner to serve.
  QString TextFile(std::uint64_t n) {
    QString path = dir.filePath(QString::number(n));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    QByteArray bytes(qsizetype(n), 'a');
    for (qsizetype i = 79; i < bytes.size(); i += 80) bytes[i] = '\n';
    f.write(bytes);
    return path;
  }
  QTemporaryDir dir;
};

// An owner that sends without end costs no more than about the limit: the
// read is dropped when the limit is passed.
TEST_F(LimitedReaderTest, AnEndlessTransferIsDroppedAtTheLimit) {
  MemoryGrowth growth;
  HostileOwner owner;
  ASSERT_TRUE(owner.Start({"endless-incr", QString::number(1 << 20)}));
  std::optional<ClipboardRead> result;
  reader->Start([&](ClipboardRead r) { result = std::move(r); }, {});
  // Gives up when memory grows far beyond the limit, before the machine does.
  (void)QTest::qWaitFor([&] { return result.has_value() || growth.Sample() > 16 * kSmallLimit; },
                        30000);
  reader->Cancel();
  owner.Stop();
  ASSERT_TRUE(result.has_value()) << "still reading; grew by " << growth.Peak() / 1024 << " kB";
  EXPECT_EQ(result->outcome, ClipboardRead::Outcome::TooLarge);
  const std::uint64_t peak = growth.Peak();
  std::printf("endless transfer, limit %llu kB: dropped, peak grew by %llu kB\n",
              static_cast<unsigned long long>(kSmallLimit / 1024),
              static_cast<unsigned long long>(peak / 1024));
  EXPECT_LT(peak, 2 * kSmallLimit);
}

struct LimitCase {
  const char* name;
  const char* mode;
  std::uint64_t bytes;
  ClipboardRead::Outcome outcome;
};

// The limit counts the bytes received, in parts or in one property; a
// transfer announced at more than the limit is not begun.
TEST_F(LimitedReaderTest, ATextWithinTheLimitIsReadAndOneBeyondItIsNot) {
  const LimitCase cases[] = {
      {"in parts, the limit", "serve", kSmallLimit, ClipboardRead::Outcome::Text},
      {"in parts, a byte more", "serve", kSmallLimit + 1, ClipboardRead::Outcome::TooLarge},
      {"one property, the limit", "serve-whole", kSmallLimit, ClipboardRead::Outcome::Text},
      {"one property, a byte more", "serve-whole", kSmallLimit + 1,
       ClipboardRead::Outcome::TooLarge},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = TextFile(c.bytes);
    ASSERT_FALSE(path.isEmpty());
    HostileOwner owner;
    ASSERT_TRUE(owner.Start({c.mode, path}));
    const std::optional<ClipboardRead> r = Read(30000);
    ASSERT_TRUE(r.has_value()) << "no answer";
    EXPECT_EQ(r->outcome, c.outcome);
    const size_t text = c.outcome == ClipboardRead::Outcome::Text ? c.bytes + c.bytes / 80 : 0;
    EXPECT_EQ(r->text.size(), text);
  }
}

// A text within the limit that the process has no memory for ends the read,
// not the program.
TEST_F(LimitedReaderTest, ATextThereIsNoMemoryForEndsTheReadNotTheProgram) {
  reader = X11ClipboardReader::Open(nullptr, std::uint64_t{4} << 30);
  ASSERT_TRUE(reader);
  const QString path = TextFile(std::uint64_t{400} << 20);
  ASSERT_FALSE(path.isEmpty());
  HostileOwner owner;
  ASSERT_TRUE(owner.Start({"serve", path}));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  rlimit lower = before;
  lower.rlim_cur = static_cast<rlim_t>(StatusBytes("VmSize") + (std::uint64_t{300} << 20));
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < lower.rlim_cur)
    GTEST_SKIP() << "the address-space limit is lower already";
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lower), 0);
  std::optional<ClipboardRead> result;
  reader->Start([&](ClipboardRead r) { result = std::move(r); }, {});
  const bool answered = QTest::qWaitFor([&] { return result.has_value(); }, 60000);
  setrlimit(RLIMIT_AS, &before);
  ASSERT_TRUE(answered) << "no answer";
  EXPECT_NE(result->outcome, ClipboardRead::Outcome::Text);
  EXPECT_EQ(result->text, u"");
}

}  // namespace
}  // namespace vellumor::testing
