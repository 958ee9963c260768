// The clipboard retry scheme, with the waits recorded instead of slept.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/ClipboardRetry.h"
#include "tests/support/FakeClipboard.h"
#include "tests/support/FakeClock.h"

namespace vellumor {
namespace {

using testing::FakeClipboard;
using testing::FakeClock;

// One row of the table: how many reads fail in a row, the waits in milliseconds that must follow,
// and whether the access ends in an error.
struct FailureCase {
  int failures;
  std::vector<int> waits;
  bool raises;
};

class RetryScheme : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RetryScheme, WaitsLongerAfterEachFailureAndGivesUpAfterTheSixth) {
  FakeClock clock;
  FakeClipboard clipboard;
  clipboard.SetByOtherProgram(u"text");
  clipboard.failReads = GetParam().failures;
  std::u16string read;
  // The read result lands in an outer variable, so the text can be checked after the retry
  // returns.
  auto access = [&] { WithClipboardRetry(clock, [&] { read = clipboard.readText(); }); };
  if (GetParam().raises) {
    try {
      access();
      // Without this, an access that returned normally would skip the handler and the missing
      // error would go unnoticed.
      FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Cannot set clipboard");
    }
    // Attempts stop at the limit however many failures are set, so 6 and 100 failures give the
    // same count.
    EXPECT_EQ(clipboard.readAttempts, ClipboardMaxAttempts);
  } else {
    EXPECT_NO_THROW(access());
    EXPECT_EQ(read, u"text");
    // Each failure costs one attempt and the success one more: 3 failures make 4 attempts.
    EXPECT_EQ(clipboard.readAttempts, GetParam().failures + 1);
  }
  EXPECT_EQ(clock.waits, GetParam().waits);
}

// Five and six failures share the same five waits, because the sixth failure raises at once
// instead of waiting again. Test names are built from the failure count alone, so each count may
// appear only once.
INSTANTIATE_TEST_SUITE_P(
    Failures, RetryScheme,
    ::testing::Values(FailureCase{0, {}, false}, FailureCase{1, {250}, false},
                      FailureCase{3, {250, 500, 750}, false},  // the fourth attempt succeeds
                      FailureCase{5, {250, 500, 750, 1000, 1250}, false},
                      FailureCase{6, {250, 500, 750, 1000, 1250}, true},
                      FailureCase{100, {250, 500, 750, 1000, 1250}, true}),
    [](const auto& info) { return "After" + std::to_string(info.param.failures) + "Failures"; });

TEST(RetrySchemeTimes, ClipboardHeldOpenForOneSecond) {
  // Attempts at 0, 250 and 750 ms fail; the fourth, at 1500 ms, succeeds.
  FakeClock clock;
  FakeClipboard clipboard;
  clipboard.SetByOtherProgram(u"late");
  // The hold depends on the fake clock, so it ends only because the recorded waits move the time
  // on.
  clipboard.heldOpen = [&] { return clock.Elapsed() < 1000; };
  std::vector<int> attemptTimes;
  std::u16string read;
  WithClipboardRetry(clock, [&] {
    // Noted before the read, since a read that throws would leave its attempt out of the list.
    attemptTimes.push_back(clock.Elapsed());
    read = clipboard.readText();
  });
  EXPECT_EQ(attemptTimes, (std::vector<int>{0, 250, 750, 1500}));
  EXPECT_EQ(read, u"late");
}

TEST(RetrySchemeTimes, ClipboardHeldOpenTooLongGivesUpAfter3750Ms) {
  FakeClock clock;
  FakeClipboard clipboard;
  clipboard.SetByOtherProgram(u"never");
  clipboard.heldOpen = [] { return true; };
  EXPECT_THROW(WithClipboardRetry(clock, [&] { clipboard.readText(); }), std::runtime_error);
  // The five waits add up: 250 + 500 + 750 + 1000 + 1250 = 3750.
  EXPECT_EQ(clock.Elapsed(), 3750);
}

TEST(RetryScheme, AnyKindOfErrorIsRetried) {
  FakeClock clock;
  int attempt = 0;
  WithClipboardRetry(clock, [&] {
    switch (attempt++) {
      case 0:
        throw ClipboardError("Cannot open clipboard: Access is denied");
      case 1:
        throw std::logic_error("other");
      case 2:
        // An int is no std::exception, so a retry that caught only that base class would let it
        // escape.
        throw 7;
      default:
        break;
    }
  });
  EXPECT_EQ(attempt, 4);
  EXPECT_EQ(clock.waits, (std::vector<int>{250, 500, 750}));
}

TEST(RetryScheme, WhatAFailedAttemptDidStaysDoneAndTheNextStartsOver) {
  FakeClock clock;
  FakeClipboard clipboard;
  clipboard.SetByOtherProgram(u"x");
  // Two attempts throw between the two log entries, so "clear" appears three times and "add" once.
  // Nothing is rolled back, so an action must be fit to run again from its start.
  clipboard.failReads = 2;
  std::vector<std::string> log;
  WithClipboardRetry(clock, [&] {
    log.push_back("clear");
    clipboard.readText();
    log.push_back("add");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"clear", "clear", "clear", "add"}));
}

TEST(RetryScheme, NestedAccessesKeepTheirOwnCounts) {
  // A pick-up whose add runs a copy: both fail three times every time they
  // run. Shared counts would reach six and raise; own counts never do.
  FakeClock clock;
  int outerFailures = 0;
  WithClipboardRetry(clock, [&] {
    // Declared inside the outer action, so every outer attempt meets three fresh inner failures,
    // while outerFailures lives outside and keeps counting.
    int innerFailures = 0;
    WithClipboardRetry(clock, [&] {
      if (innerFailures < 3) {
        ++innerFailures;
        throw ClipboardError("inner");
      }
    });
    if (outerFailures < 3) {
      ++outerFailures;
      throw ClipboardError("outer");
    }
  });
  const std::vector<int> inner{250, 500, 750};
  std::vector<int> expected;
  // The 0 marks the fourth outer attempt, which succeeds and adds no wait of its own: 4 times 3
  // inner waits plus 3 outer ones make 15.
  for (int outer : {250, 500, 750, 0}) {
    expected.insert(expected.end(), inner.begin(), inner.end());
    if (outer != 0) expected.push_back(outer);
  }
  EXPECT_EQ(clock.waits, expected);
}

TEST(RetryScheme, CopiesAreRetriedLikeReads) {
  FakeClock clock;
  FakeClipboard clipboard;
  clipboard.failWrites = 2;
  WithClipboardRetry(clock, [&] { clipboard.writeText(u"converted\r\n"); });
  // A single entry shows that the two failed writes left nothing behind.
  EXPECT_EQ(clipboard.written, (std::vector<std::u16string>{u"converted\r\n"}));
  EXPECT_TRUE(clipboard.ownsClipboard());
  EXPECT_EQ(clock.waits, (std::vector<int>{250, 500}));
}

}  // namespace
}  // namespace vellumor
