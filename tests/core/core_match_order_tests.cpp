/*
 * Checks the order in which matches, added in text order, are handed to a write callback. Matches
 * that overlap are held as one run and come out by list position, those of one item staying in
 * text order; a match that starts at or past the end of the run begins a new one. Reset comes
 * before the first Add, and Flush after the last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MatchOrder.h"

namespace vellumor {
namespace {

using detail::Match;
using detail::MatchOrder;

// A match as the scan gives it: list position, text position, length.
struct Found {
  uint32_t item;
  size_t pos;
  size_t len;
};

// Writes as "item@pos", in the order they are made.
struct OrderCase {
  const char* what;
  std::vector<Found> found;  // in text order
  std::vector<std::string> written;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

// Add may write an earlier run through the callback, and Flush writes what is still held; without
// it the last run would be missing.
std::vector<std::string> Written(const std::vector<Found>& found) {
  MatchOrder order;
  order.Reset();
  std::vector<std::string> written;
  auto write = [&](const Match& m) {
    written.push_back(std::to_string(m.item) + "@" + std::to_string(m.pos));
  };
  for (const Found& f : found) order.Add(f.item, f.pos, f.len, write);
  order.Flush(write);
  return written;
}

class MatchOrderCases : public ::testing::TestWithParam<OrderCase> {};

TEST_P(MatchOrderCases, WritesAsTheItemByItemLoopWould) {
  EXPECT_EQ(Written(GetParam().found), GetParam().written);
}

// In the long run, item 3 covers 0 to 10, so the matches at 2, 5 and 9 join it though the first
// two don't touch each other. The one at 9 stretches the run to 13, and 20 lies past that.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchOrderCases,
    ::testing::Values(
        OrderCase{"nothing found", {}, {}},
        OrderCase{"apart, in text order", {{2, 0, 3}, {0, 4, 3}, {1, 8, 1}}, {"2@0", "0@4", "1@8"}},
        OrderCase{"touching is not overlapping", {{1, 0, 3}, {0, 3, 2}}, {"1@0", "0@3"}},
        OrderCase{"overlapping, in list order", {{1, 0, 5}, {0, 2, 5}}, {"0@2", "1@0"}},
        OrderCase{"overlapping, one item in text order", {{0, 0, 3}, {0, 2, 3}}, {"0@0", "0@2"}},
        OrderCase{"a run held by its longest match",
                  {{3, 0, 10}, {1, 2, 1}, {2, 5, 1}, {0, 9, 4}, {1, 20, 1}},
                  {"0@9", "1@2", "2@5", "3@0", "1@20"}},
        OrderCase{
            "a run, then one apart", {{1, 0, 3}, {0, 1, 3}, {2, 4, 1}}, {"0@1", "1@0", "2@4"}}));

TEST(MatchOrder, HeldEndIsTheFurthestEndSoFar) {
  MatchOrder order;
  order.Reset();
  auto none = [](const Match&) {};
  EXPECT_EQ(order.HeldEnd(), 0u);
  order.Add(0, 2, 8, none);
  order.Add(1, 3, 2, none);
  // The first match ends at 2 + 8 = 10; the second, ending at 5, must not pull that back.
  EXPECT_EQ(order.HeldEnd(), 10u);
}

TEST(MatchOrder, ResetForgetsWhatWasHeld) {
  MatchOrder order;
  std::vector<uint32_t> written;
  auto write = [&](const Match& m) { written.push_back(m.item); };
  order.Reset();
  order.Add(7, 0, 5, write);
  order.Add(8, 1, 5, write);
  order.Reset();  // as after a pass that ended in an exception
  EXPECT_EQ(order.HeldEnd(), 0u);
  order.Add(1, 0, 1, write);
  order.Flush(write);
  // Items 7 and 8 overlap and were still held, so Reset drops them without writing.
  EXPECT_EQ(written, std::vector<uint32_t>{1});
}

}  // namespace
}  // namespace vellumor
