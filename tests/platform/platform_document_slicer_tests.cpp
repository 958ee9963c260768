// How a long text is cut into slices for the editor's document: the slices
// put together give the text back, no slice ends inside a CR LF or a
// surrogate pair, whole lines are preferred, and the size of a slice follows
// the time the last one took.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/editor/DocumentSlicer.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;

std::vector<std::u16string> Cut(std::u16string_view text, const SlicePolicy& policy,
                                std::chrono::nanoseconds each = 1ms) {
  DocumentSlicer slicer(text, policy);
  std::vector<std::u16string> slices;
  while (!slicer.Done()) {
    slices.emplace_back(slicer.Next());
    slicer.Took(each);
  }
  return slices;
}

struct Case {
  const char* name;
  std::u16string text;
  size_t units;  // first and smallest slice
};

class SliceBoundaries : public ::testing::TestWithParam<Case> {};

TEST_P(SliceBoundaries, SlicesMakeTheTextAndNeverSplitAPair) {
  const Case& c = GetParam();
  // A zero budget keeps every slice at the smallest size.
  const SlicePolicy policy{c.units, c.units, 0us};
  const std::vector<std::u16string> slices = Cut(c.text, policy);
  std::u16string whole;
  for (size_t i = 0; i < slices.size(); ++i) {
    SCOPED_TRACE(i);
    const std::u16string& s = slices[i];
    ASSERT_FALSE(s.empty());
    whole += s;
    if (i + 1 == slices.size()) continue;
    const char16_t last = s.back();
    const char16_t next = slices[i + 1].front();
    EXPECT_FALSE(last == u'\r' && next == u'\n') << "CR LF split";
    EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF)
        << "surrogate pair split";
  }
  EXPECT_EQ(whole, c.text);
}

std::u16string Repeat(std::u16string_view piece, size_t times) {
  std::u16string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SliceBoundaries,
    ::testing::Values(Case{"ShortLines", Repeat(u"ab\r\n", 100), 5},
                      Case{"BreaksOnly", Repeat(u"\r\n", 100), 3},
                      Case{"OneLongLine", Repeat(u"word ", 100), 7},
                      Case{"SurrogatePairsOnly", Repeat(u"\U0001F600", 100), 3},
                      Case{"PairsAndBreaksMixed", Repeat(u"\U0001F600\r\n\U00010400x", 50), 2},
                      Case{"SliceOfOneUnit", Repeat(u"a\r\n\U0001F600", 30), 1},
                      Case{"Empty", u"", 4}, Case{"ShorterThanOneSlice", u"abc\r\ndef", 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentSlicer, ASliceEndsAfterALineBreakInItsSecondHalf) {
  // Lines of 10 units; slices of 25 end after the break at 20.
  const std::u16string text = Repeat(u"123456789\n", 10);
  const std::vector<std::u16string> slices = Cut(text, SlicePolicy{25, 25, 0us});
  ASSERT_GE(slices.size(), 2u);
  for (size_t i = 0; i + 1 < slices.size(); ++i) {
    EXPECT_EQ(slices[i].size(), 20u) << i;
    EXPECT_EQ(slices[i].back(), u'\n') << i;
  }
}

TEST(DocumentSlicer, SliceSizeFollowsTheTimeTheLastOneTook) {
  // NOLINTNEXTLINE(bugprone-string-constructor): a text of many slices on purpose
  const std::u16string text(10'000'000, u'x');
  DocumentSlicer slicer(text, SlicePolicy{1000, 100, 40ms});
  EXPECT_EQ(slicer.Next().size(), 1000u);
  // 1000 units in 10 ms: 4000 fit the budget.
  slicer.Took(10ms);
  EXPECT_EQ(slicer.Next().size(), 4000u);
  // Never more than four times the last one, however fast.
  slicer.Took(1us);
  EXPECT_EQ(slicer.Next().size(), 16000u);
  // Slow now: 16000 units in 160 ms, so 4000 fit.
  slicer.Took(160ms);
  EXPECT_EQ(slicer.Next().size(), 4000u);
  // Never below the smallest slice.
  slicer.Took(10s);
  EXPECT_EQ(slicer.Next().size(), 100u);
  EXPECT_EQ(slicer.Position(), 1000u + 4000 + 16000 + 4000 + 100);
}

}  // namespace
}  // namespace vellumor
