// The pick-up's schedule, coalescing and spacing, on a clock and a reader
// driven by the test: no display, no real time.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ClipboardRetry.h"
#include "tests/support/FakeClock.h"

namespace vellumor {
namespace {

// The pick-up's timers wait until the test moves time past them.
struct ManualClock : testing::FakeClock {
  ManualClock() { timersRunAtOnce = false; }
};

// Holds each read open until the test answers it.
class FakeReader : public ClipboardReader {
 public:
  void Start(Done done, Progress progress) override {
    starts.push_back(clock->now);
    arrived = false;
    done_ = std::move(done);
    progress_ = std::move(progress);
    if (answerAtOnce) Answer(*answerAtOnce);
  }
  void Cancel() override {
    ++cancels;
    done_ = nullptr;
    progress_ = nullptr;
  }
  bool Pending() const { return static_cast<bool>(done_); }
  void Answer(ClipboardRead read) {
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(read));
  }
  void Report() {
    if (progress_) progress_();
  }
  bool Arrived() const override { return arrived; }

  ManualClock* clock = nullptr;
  std::optional<ClipboardRead> answerAtOnce;
  bool arrived = false;  // every byte of the read under way is in
  std::vector<std::int64_t> starts;
  int cancels = 0;

 private:
  Done done_;
  ClipboardReader::Progress progress_;
};

ClipboardRead Text(std::u16string t) { return {ClipboardRead::Outcome::Text, std::move(t)}; }
const ClipboardRead kFailed{};
const ClipboardRead kNoText{ClipboardRead::Outcome::NoText, {}};
const ClipboardRead kTooLarge{ClipboardRead::Outcome::TooLarge, {}};

class PickUpTest : public ::testing::Test {
 protected:
  void Make(int spacing = 0) {
    reader.clock = &clock;
    pickUp = std::make_unique<ClipboardPickUp>(
        reader, clock,
        ClipboardPickUp::Hooks{[this](std::u16string t) { taken.push_back(std::move(t)); },
                               [this] { failures.push_back(clock.now); }},
        spacing);
  }
  // A fresh clock, reader and pick-up for the next case of a table.
  void Remake() {
    clock = ManualClock{};
    reader = FakeReader{};
    failures.clear();
    Make();
  }
  ManualClock clock;
  FakeReader reader;
  std::unique_ptr<ClipboardPickUp> pickUp;
  std::vector<std::u16string> taken;
  std::vector<std::int64_t> failures;
};

const std::vector<std::int64_t> kAttemptStarts = {0, 250, 750, 1500, 2500, 3750};

struct FailingCase {
  const char* name;
  int answerAfterMs;  // -1: never answers
};

// Attempt n has n x 250 ms; the next starts n x 250 ms after it started,
// whether the read failed at once or had no answer; the sixth failure ends
// the access, with the editor's text untouched.
TEST_F(PickUpTest, FailedAttemptsFollowTheRetrySchedule) {
  const FailingCase cases[] = {
      {"never answers", -1},
      {"fails at once", 0},
      {"fails after 100 ms", 100},
  };
  for (const FailingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Remake();
    bool thenRan = false;
    pickUp->Request([&] { thenRan = true; });
    for (std::int64_t t = 0; t <= 6000; t += 10) {
      clock.RunUntil(t);
      if (c.answerAfterMs >= 0 && reader.Pending() &&
          clock.now - reader.starts.back() >= c.answerAfterMs)
        reader.Answer(kFailed);
    }
    EXPECT_EQ(reader.starts, kAttemptStarts);
    const std::int64_t lastFails = c.answerAfterMs < 0 ? 3750 + 1500 : 3750 + c.answerAfterMs;
    EXPECT_EQ(failures, std::vector<std::int64_t>{lastFails});
    EXPECT_EQ(reader.cancels, c.answerAfterMs < 0 ? 6 : 0);
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(thenRan) << "what follows a pick-up does not run after a failure";
    EXPECT_FALSE(pickUp->Busy());
    EXPECT_EQ(pickUp->Reads(), ClipboardMaxAttempts);
  }
}

TEST_F(PickUpTest, AnAnswerWithinItsTimeEndsTheAccess) {
  Make();
  int thens = 0;
  pickUp->Request([&] { ++thens; });
  clock.RunUntil(250);  // the first read had no answer
  clock.RunUntil(700);
  reader.Answer(Text(u"late but in time\r\n"));
  EXPECT_EQ(reader.starts, (std::vector<std::int64_t>{0, 250}));
  EXPECT_EQ(taken, std::vector<std::u16string>{u"late but in time\r\n"});
  EXPECT_EQ(thens, 1);
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(pickUp->Busy());
  // No text at all: nothing taken, and what follows runs.
  pickUp->Request([&] { ++thens; });
  reader.Answer(kNoText);
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_EQ(thens, 2);
}

// A long transfer that keeps coming is never cut off; one that stops is.
TEST_F(PickUpTest, ProgressGivesTheAttemptItsTimeAfresh) {
  Make();
  pickUp->Request();
  for (std::int64_t t = 200; t <= 3000; t += 200) {
    clock.RunUntil(t);
    reader.Report();
  }
  EXPECT_EQ(reader.starts.size(), 1u) << "a transfer in progress was dropped";
  clock.RunUntil(3249);
  EXPECT_EQ(reader.starts.size(), 1u);
  clock.RunUntil(3250);
  EXPECT_EQ(reader.starts.size(), 2u) << "a stalled transfer was not dropped";
  EXPECT_EQ(reader.cancels, 1);
  // An answer to the dropped read does not count.
  reader.Answer(Text(u"stale"));
  EXPECT_EQ(taken, std::vector<std::u16string>{u"stale"}) << "the second read's answer is taken";
}

// Once every byte is in, making text of them may take longer than the
// attempt's time: the transfer is not fetched again, and its text is taken.
TEST_F(PickUpTest, ATransferThatHasArrivedWholeIsNeverFetchedAgain) {
  Make();
  pickUp->Request();
  clock.RunUntil(200);
  reader.Report();
  reader.arrived = true;
  clock.RunUntil(20000);
  EXPECT_EQ(reader.starts.size(), 1u);
  EXPECT_EQ(reader.cancels, 0);
  EXPECT_TRUE(pickUp->Busy());
  reader.Answer(Text(u"large"));
  EXPECT_EQ(taken, std::vector<std::u16string>{u"large"});
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(pickUp->Busy());
}

struct TooLargeCase {
  const char* name;
  int failuresBefore;
};

// A text too large for the reader ends the access at once, as its sixth
// failure would: one error, no further read, the editor's text untouched.
TEST_F(PickUpTest, ATextTooLargeEndsTheAccessAtOnce) {
  const TooLargeCase cases[] = {{"in the first attempt", 0}, {"after two failed attempts", 2}};
  for (const TooLargeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Remake();
    bool thenRan = false;
    pickUp->Request([&] { thenRan = true; });
    for (int i = 0; i < c.failuresBefore; ++i) {
      reader.Answer(kFailed);
      clock.RunUntil(clock.due);
    }
    ASSERT_TRUE(reader.Pending());
    const std::int64_t at = clock.now;
    reader.Answer(kTooLarge);
    EXPECT_EQ(failures, std::vector<std::int64_t>{at});
    clock.RunUntil(at + 10000);
    EXPECT_EQ(pickUp->Reads(), c.failuresBefore + 1);
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(thenRan);
    EXPECT_FALSE(pickUp->Busy());
  }
}

// The user is told of a long transfer from its first part until its access
// ends, taken or failed, once each way; a short read says nothing.
TEST_F(PickUpTest, ALongTransferIsReportedUntilItsAccessEnds) {
  struct Case {
    const char* name;
    bool reports;
    bool stalls;
  };
  const Case cases[] = {
      {"short read", false, false},
      {"long transfer taken", true, false},
      {"long transfer that stalls to the last attempt", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock = ManualClock{};
    reader = FakeReader{};
    reader.clock = &clock;
    std::vector<bool> reported;
    pickUp = std::make_unique<ClipboardPickUp>(
        reader, clock,
        ClipboardPickUp::Hooks{[this](std::u16string t) { taken.push_back(std::move(t)); },
                               [this] { failures.push_back(clock.now); },
                               {},
                               [&](bool on) { reported.push_back(on); }});
    pickUp->Request();
    if (c.reports) {
      reader.Report();
      reader.Report();
      EXPECT_EQ(reported, std::vector<bool>{true});
    }
    if (c.stalls)
      clock.RunUntil(10000);
    else
      reader.Answer(Text(u"text\r\n"));
    EXPECT_FALSE(pickUp->Busy());
    EXPECT_EQ(reported, c.reports ? (std::vector<bool>{true, false}) : std::vector<bool>{});
    // A transfer still under way when the pick-up goes is over too.
    reported.clear();
    pickUp->Request();
    reader.Report();
    pickUp.reset();
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
  }
}

TEST_F(PickUpTest, ChangesDuringAReadCostOneMoreRead) {
  Make();
  int thens = 0;
  pickUp->Request();
  for (int i = 0; i < 1000; ++i) pickUp->Request([&] { ++thens; });
  EXPECT_EQ(pickUp->Reads(), 1);
  reader.Answer(Text(u"first"));
  EXPECT_EQ(thens, 1000) << "the requests that came during the read end with it";
  EXPECT_EQ(pickUp->Reads(), 2);
  EXPECT_TRUE(pickUp->Busy());
  reader.Answer(Text(u"newest"));
  EXPECT_EQ(taken, (std::vector<std::u16string>{u"first", u"newest"}));
  EXPECT_FALSE(pickUp->Busy());
  EXPECT_EQ(pickUp->Reads(), 2);
}

// A change that comes while the text goes in, and one during the error, are
// coalesced too; destroying the pick-up from inside its hook is safe.
TEST_F(PickUpTest, RequestsFromInsideTheHooksAreCoalesced) {
  reader.clock = &clock;
  int takes = 0;
  pickUp = std::make_unique<ClipboardPickUp>(reader, clock,
                                             ClipboardPickUp::Hooks{[&](const std::u16string&) {
                                                                      ++takes;
                                                                      if (takes == 1)
                                                                        pickUp->Request();
                                                                      if (takes == 2)
                                                                        pickUp.reset();
                                                                    },
                                                                    {}});
  pickUp->Request();
  reader.Answer(Text(u"a"));
  ASSERT_TRUE(pickUp);
  EXPECT_EQ(pickUp->Reads(), 2);
  reader.Answer(Text(u"b"));
  EXPECT_FALSE(pickUp);
  EXPECT_EQ(takes, 2);
}

TEST_F(PickUpTest, SpacingPacesAccessesWhileTheClipboardKeepsChanging) {
  Make(ClipboardPickUpSpacing);
  reader.answerAtOnce = Text(u"x");
  // A change every 10 ms for 4 s, each answered at once.
  for (std::int64_t t = 0; t < 4000; t += 10) {
    clock.RunUntil(t);
    pickUp->Request();
  }
  clock.RunUntil(5000);
  EXPECT_FALSE(pickUp->Busy());
  EXPECT_EQ(pickUp->Reads(), 4000 / ClipboardPickUpSpacing + 1);
  for (size_t i = 1; i < reader.starts.size(); ++i)
    EXPECT_GE(reader.starts[i] - reader.starts[i - 1], ClipboardPickUpSpacing);
  // The last change is read: its access starts after the last request.
  EXPECT_GE(reader.starts.back(), 3990);
  // A change after a quiet spell is read at once.
  clock.RunUntil(9000);
  pickUp->Request();
  EXPECT_EQ(reader.starts.back(), 9000);
}

// Without spacing, and with a reader that answers from inside Start, the
// whole access runs inside the request, as the program's waits on a sleeper
// always have.
TEST_F(PickUpTest, AReaderThatAnswersAtOnceEndsInsideTheRequest) {
  Make();
  reader.answerAtOnce = Text(u"now");
  bool thenRan = false;
  pickUp->Request([&] { thenRan = true; });
  EXPECT_TRUE(thenRan);
  EXPECT_EQ(taken, std::vector<std::u16string>{u"now"});
  EXPECT_FALSE(pickUp->Busy());
  pickUp->Request();
  EXPECT_EQ(pickUp->Reads(), 2);
}

}  // namespace
}  // namespace vellumor
