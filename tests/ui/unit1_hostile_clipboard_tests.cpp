// The window against clipboard owners that answer late, never, or a lot:
// the program's own X11 reader and clock (running faster where a case waits
// out the retry schedule), hostile_owner as the other program, and
// _NET_WM_PING round trips as the window manager's measure of whether the
// window still answers.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "core/ClipboardRetry.h"
#include "platform/session/QtClock.h"
#include "platform/x11/X11ClipboardReader.h"
#include "tests/support/HostileOwner.h"
#include "tests/support/NotingReader.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScaledClock.h"
#include "tests/support/WmPing.h"
#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A window that answers a ping later than this has frozen.
constexpr double kAnswersWithinMs = 1000;
// How much faster than the wall the program's clock runs where a case waits
// out the retry schedule or the pick-up's spacing. A read from an owner that
// answers still has a quarter of its usual time, which a loaded machine
// keeps well within.
constexpr int kFaster = 4;
const QString kCannotSet = QStringLiteral("Cannot set clipboard.");

class HostileClipboardTest : public Unit1Test {
 protected:
  void SetUp() override {
    x11 = X11ClipboardReader::Open();
    ASSERT_TRUE(x11) << "no X display";
    reader = std::make_unique<NotingReader>(*x11);
    OtherProgramCopies("start");
  }
  void TearDown() override {
    owner.Stop();
    Unit1Test::TearDown();
  }

  // A reader that may take in no more than limit bytes.
  void LimitReads(std::uint64_t limit) {
    x11 = X11ClipboardReader::Open(nullptr, limit);
    ASSERT_TRUE(x11);
    reader = std::make_unique<NotingReader>(*x11);
  }
  // On the event loop's clock, or on one that runs faster (fast).
  void StartWindow(Clock& time) {
    Create(system, reader.get(), &time);
    Show();
    ASSERT_EVENTUALLY_EQ(EditorText(), std::u16string(u"start\r\n"));
    ForgetChanges();
  }
  int Reads() { return form->PickUp().Reads(); }
  // Lets every pick-up under way or due end, also one that a change report
  // still on its way starts: a round trip to the X server brings them in.
  void Settle() {
    do {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !form->PickUp().Busy(); }, 15000));
      QGuiApplication::sync();
      QCoreApplication::processEvents();
    } while (form->PickUp().Busy());
  }

  QtClipboard system;
  QtClock clock;
  ScaledClock fast{kFaster};
  std::unique_ptr<X11ClipboardReader> x11;
  std::unique_ptr<NotingReader> reader;
  HostileOwner owner;
};

struct SilentCase {
  const char* name;
  QStringList args;
};

class SilentOwnerTest : public HostileClipboardTest,
                        public ::testing::WithParamInterface<SilentCase> {};

// However the owner fails to deliver, the window goes on answering, the
// pick-up gives up after six attempts with the error box, and the editor
// keeps the user's text; the next owner's copy is picked up again.
TEST_P(SilentOwnerTest, AnOwnerThatNeverDeliversEndsInTheErrorBoxWithTheTextKept) {
  const SilentCase& c = GetParam();
  StartWindow(fast);
  const int readsBefore = Reads();
  WmPinger ping(static_cast<uint32_t>(form->winId()));
  const std::int64_t started = fast.NowMs();
  ASSERT_TRUE(owner.Start(c.args));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.boxes.empty(); }, 15000))
      << "the pick-up never gave up";
  const std::int64_t ms = fast.NowMs() - started;
  ping.Stop();
  EXPECT_EQ(errors.boxes[0].message, kCannotSet);
  EXPECT_EQ(errors.boxes.size(), 1u);
  // Attempt n may take n x 250 ms of the program's time: 5250 ms for six.
  EXPECT_GE(ms, 5000);
  EXPECT_LT(ms, 9000);
  EXPECT_EQ(Reads() - readsBefore, ClipboardMaxAttempts);
  EXPECT_EQ(EditorText(), u"start\r\n");
  EXPECT_EQ(ChangeCount(), 0);
  EXPECT_GT(ping.Answered(), 20);
  EXPECT_LT(ping.Worst(), kAnswersWithinMs) << "median " << ping.Median();
  owner.Stop();
  OtherProgramCopies("again");
  Settle();
  EXPECT_EQ(EditorText(), u"again\r\n");
}

INSTANTIATE_TEST_SUITE_P(Owners, SilentOwnerTest,
                         ::testing::Values(SilentCase{"NeverAnswers", {"silent"}},
                                           SilentCase{"AnswersTheFormatsOnly", {"targets"}},
                                           SilentCase{"StopsInTheMiddleOfALargeTransfer",
                                                      {"stall-incr", "5000000"}}),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr std::uint64_t kSmallLimit = std::uint64_t{16} << 20;

// An owner that sends without end: the read is dropped at the limit, the
// pick-up ends at once with the error box, shown once, and the editor keeps
// the user's text. The program grows by no more than about the limit.
TEST_F(HostileClipboardTest, AnEndlessTransferEndsAtTheLimitWithTheTextKept) {
  LimitReads(kSmallLimit);
  StartWindow(clock);
  const int readsBefore = Reads();
  MemoryGrowth growth;
  ASSERT_TRUE(owner.Start({"endless-incr", QString::number(1 << 20)}));
  // Gives up when memory grows far beyond the limit, before the machine does.
  const bool ended = QTest::qWaitFor(
      [&] { return !errors.boxes.empty() || growth.Sample() > 16 * kSmallLimit; }, 30000);
  owner.Stop();
  ASSERT_TRUE(ended && !errors.boxes.empty())
      << "still reading; grew by " << growth.Peak() / 1024 << " kB";
  const std::uint64_t peak = growth.Peak();
  std::printf("endless transfer, limit %llu kB: the program grew by %llu kB\n",
              static_cast<unsigned long long>(kSmallLimit / 1024),
              static_cast<unsigned long long>(peak / 1024));
  EXPECT_LT(peak, 2 * kSmallLimit);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->PickUp().Busy(); }, 5000));
  EXPECT_EQ(errors.Messages(), QStringList{kCannotSet});
  EXPECT_EQ(Reads() - readsBefore, 1) << "fetched again";
  EXPECT_EQ(EditorText(), u"start\r\n");
  EXPECT_EQ(ChangeCount(), 0);
}

struct NoTextCase {
  const char* name;
  QStringList args;
  bool box;  // the pick-up fails for good
};

// No answer of these is text: the editor keeps the user's text.
TEST_F(HostileClipboardTest, AnswersInTheWrongUnitsOrCutOffLeaveTheTextAsItWas) {
  const NoTextCase cases[] = {
      {"UTF8_STRING in 16-bit units", {"wrong-format", "16"}, false},
      {"UTF8_STRING in 32-bit units", {"wrong-format", "32"}, false},
      {"a part deleted before it is read", {"deleted-part", "3000000"}, true},
      {"the owner quits in the middle", {"quit-incr", "3000000"}, false},
  };
  StartWindow(fast);
  for (const NoTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    errors.boxes.clear();
    ForgetChanges();
    const int readsBefore = Reads();
    ASSERT_TRUE(owner.Start(c.args));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Reads() > readsBefore && !form->PickUp().Busy(); }, 15000));
    EXPECT_EQ(errors.Messages(), c.box ? QStringList{kCannotSet} : QStringList{});
    EXPECT_EQ(EditorText(), u"start\r\n");
    EXPECT_EQ(ChangeCount(), 0);
    owner.Stop();
    OtherProgramCopies("start");
    Settle();
    ASSERT_EQ(EditorText(), u"start\r\n");
  }
}

// At start-up the window shows and answers at once; the pick-up gives up
// later, and the focus step after it does not run.
TEST_F(HostileClipboardTest, StartUpWithASilentOwnerShowsTheWindowAtOnce) {
  ASSERT_TRUE(owner.Start({"silent"}));
  QElapsedTimer elapsed;
  elapsed.start();
  Create(system, reader.get(), &fast);
  Show();
  EXPECT_LT(elapsed.elapsed(), 3000) << "the window waited for the clipboard";
  WmPinger ping(static_cast<uint32_t>(form->winId()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.boxes.empty(); }, 15000));
  ping.Stop();
  EXPECT_EQ(errors.boxes[0].message, kCannotSet);
  EXPECT_EQ(EditorText(), u"");
  EXPECT_EQ(ChangeCount(), 0);
  EXPECT_LT(ping.Worst(), kAnswersWithinMs) << "median " << ping.Median();
}

struct BurstCase {
  const char* name;
  bool ownerQuits;
};

class BurstTest : public HostileClipboardTest, public ::testing::WithParamInterface<BurstCase> {};

// 1 000 changes in 4 s of the program's time cost a handful of reads; the
// editor ends with the last text, or, when the owner quits with its last
// change, with a text of the burst and never blank.
TEST_P(BurstTest, ABurstOfChangesIsCoalesced) {
  StartWindow(fast);
  const int readsBefore = Reads();
  WmPinger ping(static_cast<uint32_t>(form->winId()));
  QStringList args{"burst", "1000", QString::number(4000 / kFaster)};
  if (GetParam().ownerQuits) args << "quit";
  ASSERT_TRUE(owner.Start(args));
  ASSERT_TRUE(owner.WaitFor("done"));
  Settle();
  ping.Stop();
  const int reads = Reads() - readsBefore;
  EXPECT_LE(reads, 20);
  EXPECT_GE(reads, 1);
  EXPECT_TRUE(errors.boxes.empty());
  const std::u16string text = EditorText();
  if (GetParam().ownerQuits) {
    EXPECT_EQ(text.rfind(u"change ", 0), 0u) << "editor: " << Q(text).toStdString();
  } else {
    EXPECT_EQ(text, u"change 1000\r\n");
  }
  EXPECT_GE(ChangeCount(), 1);
  EXPECT_LE(ChangeCount(), reads);
  EXPECT_LT(ping.Worst(), kAnswersWithinMs) << "median " << ping.Median();
}

INSTANTIATE_TEST_SUITE_P(Owners, BurstTest,
                         ::testing::Values(BurstCase{"OwnerStays", false},
                                           BurstCase{"OwnerQuitsAtTheEnd", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes a text of about 100 MB into path: lines of text, then "end"; lines
// is how many line breaks it holds.
bool WriteLargeText(const QString& path, qsizetype& lines, qsizetype& size) {
  QByteArray bytes;
  bytes.reserve(100'000'000);
  const QByteArray line = "the quick Brown fox jumps over the lazy dog. A case change of text!\n";
  while (bytes.size() + line.size() <= 100'000'000) bytes += line;
  bytes += "end";
  lines = bytes.count('\n');
  size = bytes.size();
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A 100 MB text arrives by INCR while the window goes on answering, also
// while the editor takes it; the editor then holds all of it, fetched once.
TEST_F(HostileClipboardTest, AHundredMegabyteTextArrivesWhileTheWindowAnswers) {
  StartWindow(clock);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("large.txt"));
  qsizetype lines = 0, size = 0;
  ASSERT_TRUE(WriteLargeText(path, lines, size));
  const size_t expected = static_cast<size_t>(size + lines + 2);

  const int readsBefore = Reads();
  MemoryGrowth growth;
  WmPinger ping(static_cast<uint32_t>(form->winId()));
  const auto started = SteadyClock::now();
  ASSERT_TRUE(owner.Start({"serve", path}));
  // The user sees a busy pointer while the text comes in.
  bool busy = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QCursor* pointer = QApplication::overrideCursor();
        busy = busy || (pointer && pointer->shape() == Qt::BusyCursor);
        growth.Sample();
        return ChangeCount() > 0;
      },
      120000));
  EXPECT_TRUE(busy);
  // The editor puts the text into its document from the event loop after
  // its notification; the window answers all along.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        growth.Sample();
        return !form->JvMemo1->DocumentPending();
      },
      120000));
  // The editor's own build may show the busy pointer right after the text
  // arrives; once the document is whole, none is left.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ping.Stop();
  const std::uint64_t grown = growth.Peak();
  EXPECT_EQ(ChangeCount(), 1);
  EXPECT_EQ(Reads() - readsBefore, 1) << "a text that had come whole was fetched again";
  const std::u16string text = EditorText();
  ASSERT_EQ(text.size(), expected);
  EXPECT_EQ(text.substr(0, 6), u"the qu");
  EXPECT_EQ(text.substr(text.size() - 7), u"\r\nend\r\n");
  EXPECT_TRUE(errors.boxes.empty());
  // Only the pings answered before the text reached the window's thread
  // measure the transfer; the editor's take of the text comes after.
  const std::vector<double> latencies = ping.Latencies();
  ASSERT_FALSE(latencies.empty());
  const double transferMs =
      std::chrono::duration<double, std::milli>(reader->answeredAt - started).count();
  const double worstDuringTransfer = ping.WorstUntil(reader->answeredAt);
  std::printf("100 MB: transfer %.0f ms, worst ping %.0f ms during it, %.0f ms overall\n",
              transferMs, worstDuringTransfer, ping.Worst());
  std::printf("100 MB: the program grew by %.0f MB at most, %.2f times the text in UTF-16\n",
              double(grown) / 1e6, double(grown) / (2.0 * double(expected)));
  EXPECT_LT(grown, std::uint64_t{4} * 2 * expected);
  EXPECT_LT(worstDuringTransfer, kAnswersWithinMs);
  EXPECT_LT(ping.Worst(), kAnswersWithinMs);
  EXPECT_EQ(form->JvMemo1->blockCount(), lines + 2);
}

// Holds each read until the test answers it.
class HeldReader : public ClipboardReader {
 public:
  void Start(Done done, Progress) override { done_ = std::move(done); }
  void Cancel() override { done_ = nullptr; }
  bool Pending() const { return static_cast<bool>(done_); }
  void Answer(std::u16string text) {
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(ClipboardRead{ClipboardRead::Outcome::Text, std::move(text)});
  }

 private:
  Done done_;
};

class PendingReadTest : public Unit1Test {
 protected:
  // Answers every read with text until no pick-up is under way or due, also
  // after a round trip to the X server has brought in the change reports
  // still on their way: changes left over from an earlier owner are served
  // first.
  void Drain(const std::u16string& text) {
    for (;;) {
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return reader.Pending() || !form->PickUp().Busy(); }, 10000));
      if (reader.Pending()) {
        reader.Answer(text);
        continue;
      }
      QGuiApplication::sync();
      QCoreApplication::processEvents();
      if (!reader.Pending() && !form->PickUp().Busy()) return;
    }
  }

  QtClipboard system;
  FakeClipboard clipboard{&system};
  QtClock clock;
  HeldReader reader;
};

struct PendingCase {
  const char* name;
  bool copyDuringRead;
  std::u16string editor;
  int changes;
};

// A read that another program's change started, answered after the user has
// pressed "Clipboard": our copy is the newer text, the read's is dropped and
// the editor stays as the user left it.
TEST_F(PendingReadTest, OurCopyDuringAReadWinsOverWhatTheReadBrings) {
  const PendingCase cases[] = {
      {"no copy meanwhile", false, u"other\r\n", 1},
      {"\"Clipboard\" pressed meanwhile", true, u"Abc\r\n", 0},
  };
  Create(clipboard, &reader, &clock);
  Show();
  ASSERT_TRUE(reader.Pending());
  Drain(u"start");
  ASSERT_EQ(EditorText(), u"start\r\n");
  for (const PendingCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetEditor(u"Abc\r\n");
    ASSERT_TRUE(CopyByOtherProgram("other"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.Pending(); }, 5000));
    if (c.copyDuringRead) {
      Click(form->btnClipFormat);
      ASSERT_EQ(clipboard.written.back(), u"Abc\r\n");
    }
    reader.Answer(u"other");
    EXPECT_EQ(EditorText(), c.editor);
    EXPECT_EQ(ChangeCount(), c.changes);
    Drain(u"other");
  }
}

}  // namespace
}  // namespace vellumor::testing
