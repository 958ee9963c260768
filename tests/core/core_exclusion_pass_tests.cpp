#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/CaseModes.h"
#include "core/ExclusionPass.h"
#include "tests/core/test_kernels.h"
#include "tests/core/test_text.h"

namespace vellumor {
namespace {

using test::FakeEditor;

// What the user sees: a click with the list, from the text typed in.
struct ClickCase {
  const char* what;
  std::vector<std::u16string> list;
  int mode;
  std::u16string typed;
  std::u16string shown;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.what; }

class ExclusionClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ExclusionClick, LowersListedWholeWords) {
  const ClickCase& c = GetParam();
  test::ForEachKernel([&] {
    FakeEditor editor(c.typed);
    ChangeCase(editor, c.mode, c.list);
    EXPECT_EQ(editor.content, c.shown);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExclusionClick,
    ::testing::Values(
        ClickCase{"plural is no whole word",
                  {u"iphone"},
                  kUpperCase,
                  u"i love my iphone. iphones are great",
                  u"I LOVE MY iphone. IPHONES ARE GREAT"},
        ClickCase{"word at the start", {u"apple"}, kSentenceCase, u"apple pie", u"apple pie"},
        ClickCase{"word at the end, before the added CR",
                  {u"pie"},
                  kUpperCase,
                  u"apple pie",
                  u"APPLE pie"},
        ClickCase{"comma, brackets, semicolon are no boundary",
                  {u"ipad"},
                  kUpperCase,
                  u"IPAD, (IPAD) IPAD;",
                  u"IPAD, (IPAD) IPAD;"},
        ClickCase{"tab, colon, quote, hyphen are no boundary",
                  {u"ipad"},
                  kUpperCase,
                  u"ipad\tipad:\"ipad\" ipad-ipad",
                  u"IPAD\tIPAD:\"IPAD\" IPAD-IPAD"},
        ClickCase{"every delimiter is a boundary",
                  {u"ipad"},
                  kUpperCase,
                  u"ipad ipad.ipad!ipad?ipad\u0015ipad\r\nipad\nipad",
                  u"ipad ipad.ipad!ipad?ipad\u0015ipad\r\nipad\nipad"},
        ClickCase{
            "inner space", {u"new york"}, kTitleCase, u"i like new york!", u"I Like new york!"},
        ClickCase{
            "the item's own text, lowered", {u"McDonald"}, kUpperCase, u"mcdonald", u"mcdonald"},
        ClickCase{"items are independent",
                  {u"new", u"new york"},
                  kUpperCase,
                  u"new york is new",
                  u"new york IS new"},
        ClickCase{"overlapping occurrences", {u"a a"}, kUpperCase, u"a a a b", u"a a a B"},
        ClickCase{"non-ASCII words",
                  {u"\u00e9t\u00e9", u"\u043c\u0438\u0440"},
                  kUpperCase,
                  u"un \u00e9t\u00e9 \u043c\u0438\u0440 \u00e9t\u00e9s",
                  u"UN \u00e9t\u00e9 \u043c\u0438\u0440 \u00c9T\u00c9S"},
        ClickCase{"no text loss outside Latin-1",
                  {u"x"},
                  kUpperCase,
                  u"\u4e2d\u6587 x \U0001F600 \u03a9",
                  u"\u4e2d\u6587 x \U0001F600 \u03a9"},
        ClickCase{"an empty item matches nothing", {u""}, kUpperCase, u"a b", u"A B"},
        ClickCase{"an empty list keeps the CR LF", {}, kUpperCase, u"a b", u"A B\r\n"}));

// Targets of the pass for a given source, the one the editor holds after the
// conversion (it ends with CR LF). Both the item-by-item loop and the single
// scan must give them.
struct TargetCase {
  const char* what;
  std::u16string source;
  std::vector<std::u16string> list;
  std::u16string target;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.what; }

class ExclusionTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ExclusionTargets, ReferenceAndFastPassAgree) {
  const TargetCase& c = GetParam();
  test::ForEachKernel([&] {
    EXPECT_EQ(ExclusionTargetReference(c.source, c.list), c.target);
    EXPECT_EQ(ExclusionTarget(c.source, c.list), c.target);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExclusionTargets,
    ::testing::Values(
        TargetCase{"the end of the text is no boundary", u"APPLE PIE", {u"pie"}, u"APPLE PIE"},
        TargetCase{"a key that is the whole text", u"PIE\r\n", {u"Pie"}, u"pie\r\n"},
        // Upper-case keys that collide: ſ and s both raise to S. Later items
        // win where they overlap, as in the item loop.
        TargetCase{"colliding keys, list order", u"S S\r\n", {u"\u017f", u"s"}, u"s s\r\n"},
        TargetCase{
            "colliding keys, other order", u"S S\r\n", {u"s", u"\u017f"}, u"\u017f \u017f\r\n"},
        TargetCase{"one item overlapping itself", u"S S S\r\n", {u"s \u017f"}, u"s s \u017f\r\n"},
        TargetCase{
            "two items overlapping", u"S S\r\n", {u"s \u017f", u"\u017f s"}, u"\u017f s\r\n"},
        TargetCase{"item starting with a delimiter", u"A .B C\r\n", {u".b"}, u"A .b C\r\n"},
        TargetCase{"item ending with a delimiter", u"A B. C\r\n", {u"b."}, u"A b. C\r\n"},
        TargetCase{"item with two spaces", u"A  B  C\r\n", {u"a  b"}, u"a  b  C\r\n"},
        TargetCase{"key shorter than the word", u"ABC AB\r\n", {u"ab"}, u"ABC ab\r\n"},
        TargetCase{"dotted I lowers to i", u"\u0130 I\r\n", {u"\u0130"}, u"i I\r\n"},
        TargetCase{"Kelvin sign", u"K \u212a\r\n", {u"\u212a"}, u"K k\r\n"},
        TargetCase{"word and a longer key from it, the word's form no longer upper-casing back",
                   u"\u0130 B\r\n",
                   {u"\u0130 b", u"\u0130"},
                   u"i b\r\n"},
        TargetCase{"word after a longer key from it that lowers it differently",
                   u"S S\r\n",
                   {u"\u017f s", u"s"},
                   u"s s\r\n"},
        TargetCase{"word before a longer key from it that lowers it differently",
                   u"S S\r\n",
                   {u"s", u"\u017f s"},
                   u"\u017f s\r\n"},
        TargetCase{"empty source", u"", {u"a"}, u""},
        TargetCase{"many items one text",
                   u"THE CAT. A DOG!\r\n",
                   {u"dog", u"", u"cat", u"the cat", u"Cat"},
                   u"the cat. A dog!\r\n"}));

// Differential test over random texts and lists from a small alphabet, rich in
// delimiters and in units whose case partners collide.
// The pass and its reference map the units by the conversions' kernels:
// each comparison runs with every set this machine can run.
class ExclusionFastPass : public test::PerKernel {};

TEST_P(ExclusionFastPass, MatchesTheReferenceForRandomTextsAndLists) {
  const std::u16string alphabet = u"aAbB  .!?\r\n\u0015,\t\u017fsS\u0130iI\u0131\u212ak";
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<int> textLen(0, 40);
  std::uniform_int_distribution<int> itemLen(0, 5);
  std::uniform_int_distribution<int> listLen(1, 6);
  for (int round = 0; round < 20000; ++round) {
    std::u16string text;
    for (int n = textLen(rng); n > 0; --n) text.push_back(alphabet[pick(rng)]);
    if (coin(rng)) text += u"\r\n";
    std::vector<std::u16string> list;
    for (int n = listLen(rng); n > 0; --n) {
      std::u16string item;
      if (coin(rng) && !text.empty()) {
        // A stretch of the text, sometimes with its case changed.
        std::uniform_int_distribution<size_t> from(0, text.size() - 1);
        const size_t at = from(rng);
        item = text.substr(at, std::min<size_t>(itemLen(rng), text.size() - at));
        if (coin(rng) == 0) ToLowerInPlace(item);
        if (coin(rng) == 0) ToUpperInPlace(item);
      } else {
        for (int k = itemLen(rng); k > 0; --k) item.push_back(alphabet[pick(rng)]);
      }
      list.push_back(item);
    }
    const std::u16string expected = ExclusionTargetReference(text, list);
    ASSERT_EQ(ExclusionTarget(text, list), expected) << "round " << round;
  }
}

// Longer texts: words and runs of delimiters that cross the 64-unit stretches
// the fast pass reads its delimiters in, words longer than a stretch, and
// keys that start or end with a delimiter.
TEST_P(ExclusionFastPass, MatchesTheReferenceAcrossLongWordsAndStretches) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> run(1, 90);
  std::uniform_int_distribution<int> kind(0, 9);
  const std::u16string letters = u"abAB\u017f";
  const std::u16string delims = u" .!?\r\n\u0015";
  for (int round = 0; round < 400; ++round) {
    std::u16string text;
    while (text.size() < 400) {
      const int k = kind(rng);
      const std::u16string& from = k < 7 ? letters : delims;
      const int len = k == 0 ? run(rng) : 1 + run(rng) % 4;
      for (int i = 0; i < len; ++i) text.push_back(from[rng() % from.size()]);
    }
    std::vector<std::u16string> list;
    for (int n = 0; n < 8; ++n) {
      const size_t at = rng() % text.size();
      list.push_back(text.substr(at, 1 + rng() % 70));
    }
    list.push_back(u". a");
    list.push_back(u"b .");
    ASSERT_EQ(ExclusionTarget(text, list), ExclusionTargetReference(text, list))
        << "round " << round;
  }
}

// A list of thousands: many keys share a first word and go on past it by
// several lengths, equal keys come from items that differ in case, and the
// words of the text mostly begin some key.
TEST_P(ExclusionFastPass, MatchesTheReferenceForALongList) {
  std::mt19937 rng(31337);
  const std::u16string vocabulary[] = {u"new",    u"york",   u"city", u"NEW",  u"\u00e9t\u00e9",
                                       u"a",      u"ab",     u"abc",  u"abcd", u"abcdefghij",
                                       u"\u0436", u"\u017f", u"s",    u"is",   u"the"};
  const std::u16string gaps[] = {u" ", u"  ", u". ", u"!", u"\r\n", u"?", u"\u0015", u", "};
  auto words = [&](size_t count) {
    std::u16string out;
    for (size_t k = 0; k < count; ++k) {
      if (k > 0) out += gaps[rng() % std::size(gaps)];
      out += vocabulary[rng() % std::size(vocabulary)];
    }
    return out;
  };
  for (int round = 0; round < 20; ++round) {
    const std::u16string text = words(600) + u"\r\n";
    std::vector<std::u16string> list;
    list.reserve(3000);
    for (int n = 0; n < 3000; ++n) list.push_back(words(1 + rng() % 4));
    ASSERT_EQ(ExclusionTarget(text, list), ExclusionTargetReference(text, list))
        << "round " << round;
  }
}

// Lists of tens of thousands of distinct words, on both sides of the size
// past which the pass keeps its table fuller, so that probes run long.
TEST_P(ExclusionFastPass, MatchesTheReferenceForListsOfTensOfThousandsOfWords) {
  std::mt19937 rng(4242);
  auto word = [](size_t k) {
    std::u16string w;
    do {
      w += static_cast<char16_t>(u'a' + k % 26);
      k /= 26;
    } while (k);
    return w;
  };
  for (const size_t count : {15000, 40000}) {
    std::vector<std::u16string> list;
    for (size_t k = 0; k < count; ++k) list.push_back(word(k * 7 + 3));
    std::u16string text;
    for (int k = 0; k < 1500; ++k) {
      // Half from the list, half near it: same letters, not listed. In
      // capitals, so that a word the pass misses stays visibly unlowered.
      const size_t pick = rng() % count;
      for (char16_t c : rng() % 2 ? list[pick] : word(pick * 7 + 4))
        text += static_cast<char16_t>(c - u'a' + u'A');
      text += rng() % 3 ? u" " : u". ";
    }
    ASSERT_EQ(ExclusionTarget(text, list), ExclusionTargetReference(text, list))
        << count << " items";
  }
}

TEST_P(ExclusionFastPass, MatchesTheReferenceOnLongerProse) {
  const std::u16string alphabet = u"abc  .\r\n\u00e9";
  std::mt19937 rng(99);
  const std::vector<std::u16string> list{u"ab", u"a b", u"b c", u"\u00c9a", u"abc",
                                         u"c.", u" a",  u"cab", u"b"};
  for (int round = 0; round < 200; ++round) {
    const std::u16string text = test::RandomText(rng, alphabet, 2000);
    ASSERT_EQ(ExclusionTarget(text, list), ExclusionTargetReference(text, list))
        << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ExclusionFastPass, test::EveryKernel(), test::KernelName);

TEST(ExclusionPass, SetsTheTrimmedTargetOnce) {
  FakeEditor editor(u"SOME WORDS HERE\r\n");
  const std::vector<std::u16string> list{u"words"};
  RunExclusionPass(editor, list);
  EXPECT_EQ(editor.content, u"SOME words HERE");
  EXPECT_EQ(editor.setTextCalls, 1);
  EXPECT_EQ(editor.notified.size(), 1u);
}

// The pass keeps the tables of the list it ran with last: every call must
// still answer for the list it is given, also when the caller edits the same
// vector between calls or hands back a list it used before.
TEST(ExclusionPass, EachCallFollowsTheListItIsGiven) {
  const std::u16string text = u"CAT DOG BIRD. NEW YORK\r\n";
  std::vector<std::u16string> list{u"cat", u"dog"};
  const std::vector<std::u16string> first = list;
  const auto expect = [&](const std::vector<std::u16string>& items, std::u16string_view want,
                          const char* step) {
    std::u16string t = text;
    ApplyExclusions(t, items);
    EXPECT_EQ(t, want) << step;
    EXPECT_EQ(t, ExclusionTargetReference(text, items)) << step;
  };
  expect(list, u"cat dog BIRD. NEW YORK\r\n", "first call");
  expect(list, u"cat dog BIRD. NEW YORK\r\n", "same list again");
  list[1] = u"bird";
  expect(list, u"cat DOG bird. NEW YORK\r\n", "an item edited in place");
  list.push_back(u"new york");
  expect(list, u"cat DOG bird. new york\r\n", "an item added");
  list.erase(list.begin());
  expect(list, u"CAT DOG bird. new york\r\n", "the first item removed");
  expect({}, text, "an empty list");
  expect(first, u"cat dog BIRD. NEW YORK\r\n", "the first list once more");
}

TEST(ExclusionPass, DelimitersAreExactlyTheListedUnits) {
  const std::u16string members = u"\n\r\u0015 !.?";
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const char16_t u = static_cast<char16_t>(c);
    ASSERT_EQ(IsExclusionDelimiter(u), members.find(u) != std::u16string::npos)
        << std::hex << int(c);
  }
}

}  // namespace
}  // namespace vellumor
