#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ExclusionPass.h"
#include "core/WordStarts.h"
#include "tests/core/test_text.h"

namespace vellumor {
namespace {

using detail::DelimiterBits;
using detail::WordStarts;

// What the scan reports for a text: each start with where its word ends
// (a start at a delimiter, where only keys that begin with one match, ends
// where it starts).
using Starts = std::vector<std::pair<size_t, size_t>>;

Starts Scanned(const std::u16string& text, bool delimiterRuns) {
  std::vector<uint64_t> bits;
  DelimiterBits(text.data(), text.size(), bits);
  WordStarts scan(bits.data(), bits.size(), text.size());
  Starts found;
  for (size_t w = 0; w < scan.stretches(); ++w) {
    for (uint64_t s = scan.Next(w, delimiterRuns); s; s &= s - 1) {
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(s));
      const size_t p = w * 64 + k;
      found.emplace_back(p, scan.IsDelimiter(w, k) ? p : scan.WordEnd(w, k));
    }
  }
  return found;
}

// The same, unit by unit.
Starts Expected(const std::u16string& text, bool delimiterRuns) {
  Starts expected;
  for (size_t p = 0; p < text.size(); ++p) {
    const bool afterDelimiter = p == 0 || IsExclusionDelimiter(text[p - 1]);
    if (!afterDelimiter) continue;
    if (IsExclusionDelimiter(text[p])) {
      if (delimiterRuns) expected.emplace_back(p, p);
      continue;
    }
    size_t e = p;
    while (e < text.size() && !IsExclusionDelimiter(text[e])) ++e;
    expected.emplace_back(p, e);
  }
  return expected;
}

TEST(DelimiterBits, MarkExactlyTheDelimitersAtEveryLength) {
  std::mt19937 rng(64);
  // Built with its length: a literal alone would end at the NUL.
  static constexpr char16_t kAlphabet[] = u"ab \r\n\u0015!.?,\t\u0000\u0020\u0021\u00a0\u2028";
  const std::u16string alphabet(kAlphabet, std::size(kAlphabet) - 1);
  for (size_t n = 0; n <= 300; ++n) {
    std::u16string text;
    for (size_t k = 0; k < n; ++k) text += alphabet[rng() % alphabet.size()];
    std::vector<uint64_t> bits{~uint64_t{0}};  // stale words are overwritten
    DelimiterBits(text.data(), n, bits);
    ASSERT_EQ(bits.size(), (n + 63) / 64);
    for (size_t i = 0; i < bits.size() * 64; ++i) {
      const bool marked = (bits[i / 64] >> (i % 64)) & 1;
      ASSERT_EQ(marked, i < n && IsExclusionDelimiter(text[i])) << "unit " << i << " of " << n;
    }
  }
}

// Words and runs of delimiters of every length up to past two stretches,
// so that words cross stretches, fill them, and run to the end of the text.
TEST(WordStarts, FindEveryWordAndWhereItEnds) {
  std::mt19937 rng(6464);
  const std::u16string letters = u"aZ\u00e9\u4e2d,\t";
  const std::u16string delimiters = u" \r\n\u0015!.?";
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    const size_t len = rng() % 400;
    while (text.size() < len) {
      const std::u16string& from = rng() % 3 ? letters : delimiters;
      const size_t run = rng() % 4 == 0 ? rng() % 150 : 1 + rng() % 5;
      for (size_t k = 0; k < run; ++k) text += from[rng() % from.size()];
    }
    for (const bool runs : {false, true})
      ASSERT_EQ(Scanned(text, runs), Expected(text, runs)) << "round " << round << " " << runs;
  }
}

TEST(WordStarts, AnEmptyTextHasNoStretch) {
  std::vector<uint64_t> bits;
  DelimiterBits(u"", 0, bits);
  EXPECT_EQ(WordStarts(bits.data(), bits.size(), 0).stretches(), 0u);
}

}  // namespace
}  // namespace vellumor
