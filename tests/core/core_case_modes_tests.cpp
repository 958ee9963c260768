#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <optional>
#include <random>
#include <string>
#include <tuple>

#include "core/CaseKernelSet.h"
#include "core/CaseModes.h"
#include "core/UnitTables.h"
#include "tests/core/test_kernels.h"
#include "tests/core/test_text.h"

namespace vellumor {
namespace {

struct ModeCase {
  const char* what;
  int mode;
  std::u16string in;
  std::u16string out;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }

class CaseModeExamples : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CaseModeExamples, ConvertsAsTheRulesSay) {
  const ModeCase& c = GetParam();
  test::ForEachKernel([&] {
    std::u16string text = c.in;
    ApplyCaseMode(c.mode, text);
    EXPECT_EQ(text, c.out);
  });
}

// Sentence case: the first unit, a unit after a break, after one space that
// follows "!", "." or "?", and after two spaces goes up; all else goes down.
INSTANTIATE_TEST_SUITE_P(
    Sentence, CaseModeExamples,
    ::testing::Values(
        ModeCase{"prose", kSentenceCase, u"hello world. this is it!  two spaces?x",
                 u"Hello world. This is it!  Two spaces?X"},
        ModeCase{"two spaces after a comma", kSentenceCase, u"a,  b", u"A,  B"},
        ModeCase{"one space after a comma", kSentenceCase, u"a, b", u"A, b"},
        ModeCase{"one space after a letter", kSentenceCase, u"a b", u"A b"},
        ModeCase{"two spaces after a letter", kSentenceCase, u"xx  yy", u"Xx  Yy"},
        ModeCase{"second unit has no p2", kSentenceCase, u"aB", u"Ab"},
        ModeCase{"space then letter at the start", kSentenceCase, u" a", u" a"},
        ModeCase{"two spaces at the start", kSentenceCase, u"  a", u"  A"},
        ModeCase{"break at the start", kSentenceCase, u".a", u".A"},
        ModeCase{"CR LF", kSentenceCase, u"one\r\ntwo", u"One\r\nTwo"},
        ModeCase{"lone CR and lone LF", kSentenceCase, u"a\rb\nc", u"A\rB\nC"},
        ModeCase{"U+0015 breaks", kSentenceCase, u"a\u0015b", u"A\u0015B"},
        ModeCase{"tab does not break", kSentenceCase, u"a\tb", u"A\tb"},
        ModeCase{"space after a tab", kSentenceCase, u"a\t b", u"A\t b"},
        ModeCase{"every punctuation rule", kSentenceCase, u"a!b?c.d! e? f. g;h: i",
                 u"A!B?C.D! E? F. G;h: i"},
        ModeCase{"three spaces", kSentenceCase, u"a.   b", u"A.   B"},
        ModeCase{"a space after two spaces", kSentenceCase, u"ab   CD", u"Ab   Cd"},
        ModeCase{"non-ASCII after a break", kSentenceCase, u"x. \u00e9T\u00c9",
                 u"X. \u00c9t\u00e9"},
        ModeCase{"long run across the fast path", kSentenceCase,
                 u"THE QUICK BROWN FOX. JUMPS OVER\u00c9 THE LAZY DOG!  AND \u03a9MEGA? yes",
                 u"The quick brown fox. Jumps over\u00e9 the lazy dog!  And \u03c9mega? Yes"}));

// Title case: a unit after a letter goes down, after anything else up.
INSTANTIATE_TEST_SUITE_P(
    Title, CaseModeExamples,
    ::testing::Values(
        ModeCase{"words", kTitleCase, u"hELLO wORLD", u"Hello World"},
        ModeCase{"apostrophe and hyphen", kTitleCase, u"o'neil mcdonald-smith",
                 u"O'Neil Mcdonald-Smith"},
        ModeCase{"after an apostrophe", kTitleCase, u"don't", u"Don'T"},
        ModeCase{"after a digit", kTitleCase, u"x2y", u"X2Y"},
        ModeCase{"after a letter of another script", kTitleCase, u"\u03b1b \u0436C",
                 u"\u0391b \u0416c"},
        ModeCase{"CJK is a letter", kTitleCase, u"\u4e2dA", u"\u4e2da"},
        ModeCase{"a surrogate half is no letter", kTitleCase, u"\U0001F600x", u"\U0001F600X"},
        ModeCase{"a combining mark is no letter", kTitleCase, u"e\u0301x", u"E\u0301X"},
        // U+0345 is a mark whose upper-case partner is a letter: the rule
        // reads the unit before as already converted.
        ModeCase{"reads the converted neighbour", kTitleCase, u"\u0345x", u"\u0399x"},
        ModeCase{"long run across the fast path", kTitleCase,
                 u"the QUICK brown fox jumps over the lazy dog; \u00e9t\u00c9 x2y",
                 u"The Quick Brown Fox Jumps Over The Lazy Dog; \u00c9t\u00e9 X2Y"}));

// Toggle case flips only the members of its two sets.
INSTANTIATE_TEST_SUITE_P(
    Toggle, CaseModeExamples,
    ::testing::Values(
        ModeCase{"Latin-1 letters", kToggleCase, u"Hello \u00c5 \u00c9", u"hELLO \u00c5 \u00e9"},
        ModeCase{"S and s with caron stay", kToggleCase, u"\u0160\u0161", u"\u0160\u0161"},
        ModeCase{"y with diaeresis goes up", kToggleCase, u"\u00ff", u"\u0178"},
        ModeCase{"Greek and Cyrillic stay", kToggleCase, u"\u03a9\u03c9\u0416\u0436",
                 u"\u03a9\u03c9\u0416\u0436"},
        ModeCase{"non-members of Latin-1 stay", kToggleCase,
                 u"\u00c5\u00c6\u00d8\u00de\u00e5\u00e6\u00f0\u00f8\u00fe\u00b5\u00df",
                 u"\u00c5\u00c6\u00d8\u00de\u00e5\u00e6\u00f0\u00f8\u00fe\u00b5\u00df"},
        ModeCase{"long run across the fast path", kToggleCase,
                 u"The Quick Brown \u00c0\u00e0 Fox \u4e2d\u03a9 Jumps Over The Lazy Dog",
                 u"tHE qUICK bROWN \u00e0\u00c0 fOX \u4e2d\u03a9 jUMPS oVER tHE lAZY dOG"}));

// Lower and upper case map every unit that has a simple partner, one for one.
INSTANTIATE_TEST_SUITE_P(
    LowerUpper, CaseModeExamples,
    ::testing::Values(
        ModeCase{"letters toggle leaves alone", kLowerCase, u"\u00c5\u00c6", u"\u00e5\u00e6"},
        ModeCase{"Greek and Cyrillic up", kUpperCase, u"\u03c9\u0436\u00ff\u00b5",
                 u"\u03a9\u0416\u0178\u039c"},
        ModeCase{"sharp s has no one-unit upper", kUpperCase, u"stra\u00dfe", u"STRA\u00dfE"},
        ModeCase{"dotted capital I lowers to i", kLowerCase, u"\u0130I", u"ii"},
        ModeCase{"long s and dotless i raise to ASCII", kUpperCase, u"\u017f\u0131", u"SI"},
        ModeCase{"surrogate halves stay", kLowerCase, u"\U00010400A", u"\U00010400a"},
        ModeCase{"empty", kLowerCase, u"", u""},
        ModeCase{"unknown mode leaves the text", 7, u"aB", u"aB"},
        ModeCase{"long run across the fast path", kUpperCase,
                 u"the quick brown fox \u00e9\u0436 jumps over the lazy dog 123",
                 u"THE QUICK BROWN FOX \u00c9\u0416 JUMPS OVER THE LAZY DOG 123"}));

struct ToggleMember {
  char16_t unit;
  bool inUpper;
  bool inLower;
};

class ToggleSets : public ::testing::TestWithParam<ToggleMember> {};

TEST_P(ToggleSets, MembershipIsExactlyAsListed) {
  const ToggleMember& m = GetParam();
  EXPECT_EQ(InToggleUpperSet(m.unit), m.inUpper) << std::hex << int(m.unit);
  EXPECT_EQ(InToggleLowerSet(m.unit), m.inLower) << std::hex << int(m.unit);
}

// The odd members (C1 code points where the letters of an 8-bit code page
// would be) and the Latin-1 letters that are left out.
INSTANTIATE_TEST_SUITE_P(
    EdgesAndOddMembers, ToggleSets,
    ::testing::Values(ToggleMember{u'A', true, false}, ToggleMember{u'Z', true, false},
                      ToggleMember{u'a', false, true}, ToggleMember{u'z', false, true},
                      ToggleMember{u'@', false, false}, ToggleMember{u'[', false, false},
                      ToggleMember{0x008A, true, false}, ToggleMember{0x008C, true, false},
                      ToggleMember{0x008E, true, false}, ToggleMember{0x009F, true, false},
                      ToggleMember{0x009A, false, true}, ToggleMember{0x009C, false, true},
                      ToggleMember{0x009E, false, true}, ToggleMember{0x0160, false, false},
                      ToggleMember{0x0152, false, false}, ToggleMember{0x017D, false, false},
                      ToggleMember{0x0178, false, false}, ToggleMember{0x0161, false, false},
                      ToggleMember{0x0153, false, false}, ToggleMember{0x017E, false, false},
                      ToggleMember{0x00C0, true, false}, ToggleMember{0x00C4, true, false},
                      ToggleMember{0x00C5, false, false}, ToggleMember{0x00C6, false, false},
                      ToggleMember{0x00C7, true, false}, ToggleMember{0x00D6, true, false},
                      ToggleMember{0x00D7, false, false}, ToggleMember{0x00D8, false, false},
                      ToggleMember{0x00D9, true, false}, ToggleMember{0x00DD, true, false},
                      ToggleMember{0x00DE, false, false}, ToggleMember{0x00DF, false, false},
                      ToggleMember{0x00E0, false, true}, ToggleMember{0x00E4, false, true},
                      ToggleMember{0x00E5, false, false}, ToggleMember{0x00E6, false, false},
                      ToggleMember{0x00E7, false, true}, ToggleMember{0x00EF, false, true},
                      ToggleMember{0x00F0, false, false}, ToggleMember{0x00F1, false, true},
                      ToggleMember{0x00F6, false, true}, ToggleMember{0x00F7, false, false},
                      ToggleMember{0x00F8, false, false}, ToggleMember{0x00F9, false, true},
                      ToggleMember{0x00FD, false, true}, ToggleMember{0x00FE, false, false},
                      ToggleMember{0x00FF, false, true}));

TEST(ToggleSets, HaveNoMembersBeyondLatin1) {
  for (char32_t c = 0x100; c <= 0xFFFF; ++c) {
    ASSERT_FALSE(InToggleUpperSet(static_cast<char16_t>(c))) << std::hex << int(c);
    ASSERT_FALSE(InToggleLowerSet(static_cast<char16_t>(c))) << std::hex << int(c);
  }
}

TEST(SentenceBreakChars, AreExactlyTheListedUnits) {
  const std::u16string members = u"\n\r\u0015!.?";
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const char16_t u = static_cast<char16_t>(c);
    ASSERT_EQ(IsSentenceBreakChar(u), members.find(u) != std::u16string::npos)
        << std::hex << int(c);
  }
}

struct TrimCase {
  std::u16string in;
  std::u16string out;
};

class TrimRightCases : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimRightCases, DropsTrailingUnitsBelow0x21) {
  EXPECT_EQ(TrimRight(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimRightCases,
                         ::testing::Values(TrimCase{u"", u""}, TrimCase{u"  \r\n\t", u""},
                                           TrimCase{u"a \r\n\r\n\t\u0001 ", u"a"},
                                           TrimCase{u" a b ", u" a b"}, TrimCase{u"a!", u"a!"},
                                           TrimCase{u"a\u00a0", u"a\u00a0"},
                                           TrimCase{u"a\u0020\u0021", u"a\u0020\u0021"}));

// The rules written out unit by unit with ICU's own calls, visiting the
// positions in order and reading the text as already rewritten: what the
// fast conversion must agree with for every text.
char16_t IcuUpper(char16_t c) {
  const UChar32 m = (c >= 0xD800 && c <= 0xDFFF) ? c : u_toupper(c);
  return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}
char16_t IcuLower(char16_t c) {
  const UChar32 m = (c >= 0xD800 && c <= 0xDFFF) ? c : u_tolower(c);
  return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}
bool IcuLetter(char16_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  const int8_t t = u_charType(c);
  return t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER ||
         t == U_MODIFIER_LETTER || t == U_OTHER_LETTER;
}
bool ListedToggleUpper(char16_t c) {
  return (c >= 0x41 && c <= 0x5A) || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F ||
         (c >= 0xC0 && c <= 0xC4) || (c >= 0xC7 && c <= 0xD6) || (c >= 0xD9 && c <= 0xDD);
}
bool ListedToggleLower(char16_t c) {
  return (c >= 0x61 && c <= 0x7A) || c == 0x9A || c == 0x9C || c == 0x9E ||
         (c >= 0xE0 && c <= 0xE4) || (c >= 0xE7 && c <= 0xEF) || (c >= 0xF1 && c <= 0xF6) ||
         (c >= 0xF9 && c <= 0xFD) || c == 0xFF;
}

std::u16string UnitByUnit(int mode, std::u16string w) {
  const auto isBreak = [](char16_t c) {
    return std::u16string_view(u"\n\r\u0015!.?").find(c) != std::u16string_view::npos;
  };
  const auto isPunct = [](char16_t c) { return c == u'!' || c == u'.' || c == u'?'; };
  for (size_t i = 0; i < w.size(); ++i) {
    char16_t& c = w[i];
    switch (mode) {
      case kSentenceCase: {
        const bool afterStop =
            i >= 2 && w[i - 1] == u' ' && (w[i - 2] == u' ' || isPunct(w[i - 2]));
        const bool up = i == 0 || afterStop || isBreak(w[i - 1]);
        c = up ? IcuUpper(c) : IcuLower(c);
        break;
      }
      case kLowerCase:
        c = IcuLower(c);
        break;
      case kUpperCase:
        c = IcuUpper(c);
        break;
      case kTitleCase:
        c = (i > 0 && IcuLetter(w[i - 1])) ? IcuLower(c) : IcuUpper(c);
        break;
      case kToggleCase:
        if (ListedToggleUpper(c)) {
          c = IcuLower(c);
        } else if (ListedToggleLower(c)) {
          c = IcuUpper(c);
        }
        break;
    }
  }
  return w;
}

// Each mode, with every kernel set this machine can run: the portable
// loops, and each vector set with the loops it falls back on.
using KernelOf = const detail::CaseKernelSet*;
class EveryMode : public ::testing::TestWithParam<std::tuple<int, KernelOf>> {
 protected:
  void SetUp() override { scope_.emplace(*std::get<1>(GetParam())); }
  void TearDown() override { scope_.reset(); }

  // The conversion by the test's set alone, without the set in use.
  static std::u16string Converted(int mode, const std::u16string& in) {
    std::u16string out(in.size(), u'#');
    detail::ConvertCaseWith(*std::get<1>(GetParam()), mode, in, out.data());
    return out;
  }

 private:
  std::optional<test::KernelScope> scope_;
};

// Random UTF-16: lone and paired surrogates, controls, CR LF, the units whose
// mappings leave their block, and stretches of ASCII prose.
TEST_P(EveryMode, AgreesWithTheUnitByUnitRulesAndKeepsTheLength) {
  const int mode = std::get<0>(GetParam());
  using namespace std::string_literals;
  const std::u16string alphabet =
      u"aZ \r\n\r\n\t\u0015.!?,\u0000\u001f\u008a\u009a\u009f\u00c5\u00e5\u00ff\u00b5\u00df"
      u"\u0130\u0131\u017f\u0345\u01c5\u212a\u03a3\u03c2\u0416\u4e2d\xd83d\xde00\xdc00\xd800"s;
  std::mt19937 rng(20240 + mode);
  for (int round = 0; round < 3000; ++round) {
    const std::u16string in = test::RandomText(rng, alphabet, 80);
    const std::u16string expected = UnitByUnit(mode, in);

    std::u16string inPlace = in;
    ApplyCaseMode(mode, inPlace);
    ASSERT_EQ(inPlace.size(), in.size());
    ASSERT_EQ(inPlace, expected) << "round " << round;

    std::u16string copied(in.size(), u'#');
    ConvertCase(mode, in, copied.data());
    ASSERT_EQ(copied, expected) << "round " << round;
    ASSERT_EQ(Converted(mode, in), expected) << "round " << round;
  }
}

// Text as the other scripts write it, where whole vector blocks hold no
// ASCII and go through the table paths: words of Cyrillic, Greek, Armenian,
// CJK and accented Latin letters of both cases, spaces, the sentence
// punctuation and CR LF between them, at every alignment.
TEST_P(EveryMode, AgreesWithTheUnitByUnitRulesOnTextOfOtherScripts) {
  const int mode = std::get<0>(GetParam());
  struct Range {
    char16_t first;
    char16_t last;
  };
  const Range scripts[][3] = {
      {{0x0400, 0x045F}, {0x0460, 0x04FF}, {0x0500, 0x052F}},  // Cyrillic
      {{0x0370, 0x03FF}, {0x1F00, 0x1FFF}, {0x0386, 0x03CE}},  // Greek
      {{0x0531, 0x0556}, {0x0561, 0x0587}, {0x0589, 0x058A}},  // Armenian
      {{0x4E00, 0x9FFF}, {0x3000, 0x30FF}, {0xAC00, 0xD7A3}},  // CJK, kana, Hangul
      {{0x00C0, 0x00FF}, {0x0100, 0x017F}, {0x0041, 0x007A}},  // accented Latin
  };
  std::mt19937 rng(777 + mode);
  std::uniform_int_distribution<int> anyScript(0, 4), anyRange(0, 2), wordLen(1, 12), gap(0, 9);
  for (int round = 0; round < 2000; ++round) {
    std::u16string in(static_cast<size_t>(rng() % 7), u'x');  // shifts the blocks
    const size_t len = rng() % 300;
    while (in.size() < len) {
      const auto& script = scripts[anyScript(rng)];
      for (int k = wordLen(rng); k > 0; --k) {
        const Range& r = script[anyRange(rng)];
        in.push_back(static_cast<char16_t>(r.first + rng() % (r.last - r.first + 1)));
      }
      static constexpr std::u16string_view gaps[] = {u" ",  u" ", u" ",    u"  ", u". ",
                                                     u"! ", u"?", u"\r\n", u", ", u"\u0015"};
      in.append(gaps[gap(rng)]);
    }
    const std::u16string expected = UnitByUnit(mode, in);
    std::u16string inPlace = in;
    ApplyCaseMode(mode, inPlace);
    ASSERT_EQ(inPlace, expected) << "round " << round;
    std::u16string copied(in.size(), u'#');
    ConvertCase(mode, in, copied.data());
    ASSERT_EQ(copied, expected) << "round " << round;
  }
}

// Blocks of CJK, which every mode leaves as they are, next to blocks that
// differ from them in one unit: an ASCII letter, or a unit just outside the
// stretches that no mapping changes (where the mappings begin again).
TEST_P(EveryMode, AgreesWithTheUnitByUnitRulesAroundUnchangedCjk) {
  const int mode = std::get<0>(GetParam());
  const detail::UnitTables& t = detail::Tables();
  std::u16string odd = u"aZ@[`{\u00e9";
  for (int k = 0; k < 2; ++k) {
    odd += static_cast<char16_t>(t.unchangedFirst[k] - 1);
    odd += t.unchangedFirst[k];
    odd += t.unchangedLast[k];
    odd += static_cast<char16_t>(t.unchangedLast[k] + 1);
  }
  std::mt19937 rng(4321 + mode);
  for (int round = 0; round < 3000; ++round) {
    std::u16string in;
    const size_t len = 16 + rng() % 80;
    while (in.size() < len) {
      const unsigned r = rng() % 20;
      if (r == 0) {
        in += odd[rng() % odd.size()];
      } else if (r < 3) {
        in += std::u16string_view(u" \r\n.\u3001\u3002\uff1f0")[rng() % 8];
      } else {
        in += static_cast<char16_t>(r < 12 ? 0x4E00 + rng() % 0x5200 : 0xAC00 + rng() % 0x2BA4);
      }
    }
    const std::u16string expected = UnitByUnit(mode, in);
    std::u16string copied(in.size(), u'#');
    ConvertCase(mode, in, copied.data());
    ASSERT_EQ(copied, expected) << "round " << round;
  }
}

// Text whose units outside ASCII lie within sixteen rows of sixteen units,
// for every such stretch of the BMP: the vector steps meet every unit of the
// tables (toggle case's row tables, the lookups that sentence case forms in
// the register), each followed by a cased ASCII letter (which shows how
// title case took it), among other units of the stretch, spaces, sentence
// punctuation and line breaks, at every alignment.
TEST_P(EveryMode, AgreesWithTheUnitByUnitRulesInEveryStretchOfRows) {
  const int mode = std::get<0>(GetParam());
  std::mt19937 rng(9090 + mode);
  constexpr std::u16string_view cased = u"aZbY";
  constexpr std::u16string_view gaps = u"  .!?\r\n,";
  for (unsigned row = 0; row < 4096; ++row) {
    const unsigned first = row * 16;
    const unsigned span = first + 256 <= 0x10000 ? 256 : 0x10000 - first;
    std::u16string in(static_cast<size_t>(rng() % 16), u'y');  // shifts the blocks
    for (unsigned c = 0; c < 16; ++c) {
      in += static_cast<char16_t>(first + c);
      in += cased[rng() % cased.size()];
      if (rng() % 2) in += static_cast<char16_t>(first + rng() % span);
      if (rng() % 4 == 0) in += gaps[rng() % gaps.size()];
    }
    const std::u16string expected = UnitByUnit(mode, in);
    std::u16string inPlace = in;
    ApplyCaseMode(mode, inPlace);
    ASSERT_EQ(inPlace, expected) << "row " << row;
    std::u16string copied(in.size(), u'#');
    ConvertCase(mode, in, copied.data());
    ASSERT_EQ(copied, expected) << "row " << row;
  }
}

std::string ModeAndKernels(const ::testing::TestParamInfo<EveryMode::ParamType>& info) {
  static constexpr const char* kNames[] = {"sentence", "lower", "upper", "title", "toggle"};
  return std::string(kNames[std::get<0>(info.param)]) + "_" + std::get<1>(info.param)->name;
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode,
                         ::testing::Combine(::testing::Values(kSentenceCase, kLowerCase, kUpperCase,
                                                              kTitleCase, kToggleCase),
                                            test::EveryKernel()),
                         ModeAndKernels);

class WholeTextMapping : public test::PerKernel {};

TEST_P(WholeTextMapping, MatchesIcuForEveryUnit) {
  std::u16string all(0x10000, u'\0');
  for (char32_t c = 0; c <= 0xFFFF; ++c) all[c] = static_cast<char16_t>(c);
  std::u16string up = all;
  std::u16string low = all;
  ToUpperInPlace(up);
  ToLowerInPlace(low);
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const char16_t u = static_cast<char16_t>(c);
    ASSERT_EQ(up[c], IcuUpper(u)) << std::hex << int(c);
    ASSERT_EQ(low[c], IcuLower(u)) << std::hex << int(c);
    ASSERT_EQ(IsLetterUnit(u), IcuLetter(u)) << std::hex << int(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, WholeTextMapping, test::EveryKernel(), test::KernelName);

}  // namespace
}  // namespace vellumor
