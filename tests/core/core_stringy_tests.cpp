/*
 * Pins down how TStringy finds, counts words and replaces. Positions are 1-based and count UTF-16
 * units; -1 means no further match and -2 an empty search text. The object carries its text,
 * search text, search position and word count from call to call, so the order of calls matters:
 * SetText restarts the search and recounts the words, while Replace does neither.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Stringy.h"

namespace vellumor {
namespace {

// Every result of FindFirst and the FindNext calls after it, until and
// including the first one that is not positive, plus one more call.
std::vector<int32_t> Positions(TStringy& s, std::u16string_view search) {
  std::vector<int32_t> r{s.FindFirst(search)};
  while (r.back() > 0) r.push_back(s.FindNext());
  // Shows that a finished search stays finished: a search that wrapped round would give 1 here for
  // "aaaa" and "aa" instead of a second -1.
  r.push_back(s.FindNext());
  return r;
}

struct FindCase {
  std::u16string text;
  std::u16string search;
  std::vector<int32_t> results;
};

class StringyFind : public ::testing::TestWithParam<FindCase> {};

// The search moves on by one unit after a match, not by the length of the search text, so "aa" is
// found in "aaaa" at 1, 2 and 3.
TEST_P(StringyFind, ReportsEveryOccurrenceOverlappingOnesIncluded) {
  TStringy s(GetParam().text);
  EXPECT_EQ(Positions(s, GetParam().search), GetParam().results);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringyFind,
    ::testing::Values(FindCase{u"aaaa", u"aa", {1, 2, 3, -1, -1}},
                      FindCase{u"Abc", u"abc", {-1, -1}},  // exact, case-sensitive
                      FindCase{u"abc", u"bc", {2, -1, -1}},
                      FindCase{u"ab", u"abc", {-1, -1}},  // runs off the end
                      FindCase{u"abab", u"b", {2, 4, -1, -1}}, FindCase{u"", u"a", {-1, -1}},
                      FindCase{u"abc", u"", {-2, -2}}, FindCase{u"", u"", {-2, -2}},
                      FindCase{u"x\u00e9\U0001F600\u00e9", u"\u00e9", {2, 5, -1, -1}}));

TEST(StringyFind, EmptySearchTextChangesNothing) {
  TStringy s(u"abab");
  EXPECT_EQ(s.FindFirst(u"b"), 2);
  EXPECT_EQ(s.FindFirst(u""), -2);
  // The earlier search is not resumed: "b" also stands at 4, but FindNext answers -2 like the call
  // before it.
  EXPECT_EQ(s.FindNext(), -2);
}

TEST(StringyFind, TextSetterRestartsButKeepsTheSearchText) {
  TStringy s(u"xyxy");
  EXPECT_EQ(s.FindFirst(u"y"), 2);
  EXPECT_EQ(s.FindNext(), 4);
  s.SetText(u"yy");
  // The old position was 4, beyond the new two-unit text, so finding "y" at 1 needs both the reset
  // and the kept search text.
  EXPECT_EQ(s.FindNext(), 1);
  EXPECT_EQ(s.FindNext(), 2);
  EXPECT_EQ(s.FindNext(), -1);
  EXPECT_EQ(s.Text(), u"yy");
}

// A position held in 16 bits would wrap here: 70001 - 65536 = 4465.
TEST(StringyFind, FindsBeyond65535Units) {
  std::u16string text(70000, u'a');
  text += u"needle";
  TStringy s(text);
  EXPECT_EQ(s.FindFirst(u"needle"), 70001);
  EXPECT_EQ(s.FindNext(), -1);
}

struct WordCase {
  std::u16string text;
  int32_t words;
};

class StringyWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(StringyWords, SplitsOnlyAtTabLineBreaksAndSpaces) {
  EXPECT_EQ(TStringy::Create(GetParam().text).WordCount(), GetParam().words);
}

// Punctuation, the no-break space and the ideographic space join words here, so "a.b!c?d" is one
// word. CountWords in TextStats.h has a wider set of delimiters.
INSTANTIATE_TEST_SUITE_P(Cases, StringyWords,
                         ::testing::Values(WordCase{u"  one\ttwo\r\nthree  ", 3}, WordCase{u"", 0},
                                           WordCase{u"    ", 0}, WordCase{u"a,b", 1},
                                           WordCase{u"a.b!c?d", 1}, WordCase{u"a\u00a0b\u3000c", 1},
                                           WordCase{u"\r\r\na\n\nb\t", 2}));

TEST(StringyWords, TextSetterRecounts) {
  TStringy s(u"one");
  s.SetText(u"one two three");
  EXPECT_EQ(s.WordCount(), 3);
}

struct ReplaceCase {
  std::u16string text;
  std::u16string from;
  std::u16string to;
  // The number of replacements Replace returns, 0 when the text stays as it was.
  int32_t count;
  std::u16string after;
};

class StringyReplace : public ::testing::TestWithParam<ReplaceCase> {};

// Unlike the search, Replace goes on behind the match and does not look at inserted text again. In
// "aaa" the first two units become "b" and the last is left over, which gives "ba" and a count of
// 1.
TEST_P(StringyReplace, ReplacesLeftToRightWithoutOverlap) {
  const ReplaceCase& c = GetParam();
  TStringy s(c.text);
  EXPECT_EQ(s.Replace(c.from, c.to), c.count);
  EXPECT_EQ(s.Text(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringyReplace,
                         ::testing::Values(ReplaceCase{u"banana", u"a", u"xy", 3, u"bxynxynxy"},
                                           ReplaceCase{u"aaa", u"aa", u"b", 1, u"ba"},
                                           ReplaceCase{u"aaaa", u"aa", u"a", 2, u"aa"},
                                           ReplaceCase{u"abc", u"x", u"y", 0, u"abc"},
                                           ReplaceCase{u"abc", u"", u"y", 0, u"abc"},
                                           ReplaceCase{u"a b", u" ", u"", 1, u"ab"},
                                           ReplaceCase{u"ab", u"abc", u"x", 0, u"ab"}));

TEST(StringyReplace, DoesNotRecountWords) {
  TStringy s(u"a b c");
  EXPECT_EQ(s.Replace(u" ", u""), 2);
  EXPECT_EQ(s.Text(), u"abc");
  // The count is still that of "a b c", although the text is now a single word.
  EXPECT_EQ(s.WordCount(), 3);
}

TEST(StringyReplace, LeavesTheSearchPositionWhereItWas) {
  TStringy s(u"xaxa");
  EXPECT_EQ(s.FindFirst(u"a"), 2);
  EXPECT_EQ(s.Replace(u"x", u"aa"), 2);  // now "aaaaaa"
  // The position is kept as a plain unit index: the last match was at 2, so the search goes on at
  // 3 in the new text, whatever stood there before.
  EXPECT_EQ(s.FindNext(), 3);
}

}  // namespace
}  // namespace vellumor
