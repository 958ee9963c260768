/*
 * Checks the status line from StatusText and the word count from CountWords. A word is a run of
 * units between delimiters, which are the units up to 0x20 and nine punctuation marks. The figure
 * after "Characters" leaves out controls and spaces at both ends of the text, and the one after
 * "Spaces" is the length of the whole text; both count UTF-16 units. The last test compares
 * CountWords with a plain loop over IsWordDelimiter.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/TextStats.h"

namespace vellumor {
namespace {

using namespace std::string_literals;

struct StatusCase {
  std::u16string text;
  std::u16string status;
};

class StatusLine : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLine, ReadsCharacterForCharacter) {
  EXPECT_EQ(StatusText(GetParam().text), GetParam().status);
}

// In "  a-b c!d  " the whole text has 11 units and 7 remain without the outer spaces. Hyphen and
// exclamation mark do not split, so it has two words.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLine,
    ::testing::Values(StatusCase{u"", u"Words: 0 ,  Characters: 0 ,  Spaces: 0"},
                      StatusCase{u"Hello, world!", u"Words: 2 ,  Characters: 13 ,  Spaces: 13"},
                      StatusCase{u"Hello, world!\r\n", u"Words: 2 ,  Characters: 13 ,  Spaces: 15"},
                      StatusCase{u"  a-b c!d  ", u"Words: 2 ,  Characters: 7 ,  Spaces: 11"},
                      StatusCase{u" \r\n  \r\n\t", u"Words: 0 ,  Characters: 0 ,  Spaces: 8"},
                      StatusCase{u"\u0001x\u0020y\u0002",
                                 u"Words: 2 ,  Characters: 3 ,  Spaces: 5"},
                      StatusCase{u"\U0001F600", u"Words: 1 ,  Characters: 2 ,  Spaces: 2"}));

struct WordsCase {
  std::u16string text;
  int32_t words;
};

class WordCount : public ::testing::TestWithParam<WordsCase> {};

TEST_P(WordCount, CountsRunsBetweenDelimiters) {
  EXPECT_EQ(CountWords(GetParam().text), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WordCount,
    ::testing::Values(WordsCase{u"one(two)three/four\\five?six;seven:eight.nine", 9},
                      WordsCase{u"don't", 1}, WordsCase{u"a!b-c\"d'e[f]g{h}i", 1},
                      WordsCase{u"a\tb\u001fc\u0000d"s, 4},  // controls separate
                      WordsCase{u"2024 12 31", 3},
                      WordsCase{u"\u00a0a\u00a0", 1},  // no-break space is a word unit
                      WordsCase{u"__a``", 1}, WordsCase{u"(((", 0},
                      // crossing the sixteen-unit steps of the fast path
                      WordsCase{u"word word word word word word word word word", 9},
                      WordsCase{u"aaaaaaaaaaaaaaa bbbbbbbbbbbbbbbb ccccccccccccccc,d", 4}));

TEST(WordDelimiters, AreExactlyTheListedUnits) {
  const std::u16string punct = u"(),./:;?\\";
  // The counter is wider than char16_t, which could never exceed 0xFFFF and would keep the loop
  // running for ever.
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const char16_t u = static_cast<char16_t>(c);
    const bool listed = c <= 0x20 || punct.find(u) != std::u16string::npos;
    ASSERT_EQ(IsWordDelimiter(u), listed) << std::hex << int(c);
  }
}

TEST(WordCount, CountsTextsBeyond65535Units) {
  std::u16string text;
  for (int i = 0; i < 30000; ++i) text += u"ab ";  // 90000 units
  EXPECT_EQ(CountWords(text), 30000);
  // Only the last space is trimmed, so the character count is one below the full length.
  EXPECT_EQ(StatusText(text), u"Words: 30000 ,  Characters: 89999 ,  Spaces: 90000");
}

TEST(WordCount, FastPathAgreesWithTheUnitRule) {
  // Each delimiter/non-delimiter pattern over every offset into the steps.
  const std::u16string units = u"a ,x\r(b\\";
  // 4096 is 2 to the power of 12, one pattern for each setting of the twelve bits that the shift
  // below walks over.
  for (uint32_t pattern = 0; pattern < 4096; ++pattern) {
    std::u16string text;
    int32_t words = 0;
    // The start of the text counts as a delimiter, so a word at the first unit is counted.
    bool prevDelim = true;
    for (int k = 0; k < 37; ++k) {
      // Three neighbouring bits pick one of the eight units. Pattern 5 starts with units 5, 2, 1
      // and 0, which are "(", ",", space and "a". The sequence repeats every 12 units, so it meets
      // the sixteen-unit steps at shifting offsets.
      const char16_t c = units[(pattern >> (k % 12)) % units.size()];
      text.push_back(c);
      const bool d = IsWordDelimiter(c);
      if (!d && prevDelim) ++words;
      prevDelim = d;
    }
    ASSERT_EQ(CountWords(text), words) << pattern;
  }
}

}  // namespace
}  // namespace vellumor
