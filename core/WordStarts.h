#pragma once

// The scan for word starts of the exclusion pass: where the delimiters of a
// text stand, as one bit per unit, and from those where its words start and
// end, 64 units at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace vellumor::detail {

// LF, CR, U+0015, space, "!", ".", "?": all below 64, so one word of bits.
constexpr uint64_t kDelimiterBits =
    (uint64_t{1} << 0x0A) | (uint64_t{1} << 0x0D) | (uint64_t{1} << 0x15) | (uint64_t{1} << 0x20) |
    (uint64_t{1} << u'!') | (uint64_t{1} << u'.') | (uint64_t{1} << u'?');

inline bool Delim(char16_t c) { return c < 64 && ((kDelimiterBits >> c) & 1); }

#if defined(__SSE2__) && defined(__x86_64__)
// 0xFF in the bytes of the units of p[0, 8) that are delimiters.
inline __m128i DelimiterMask8(const char16_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Space and "!" differ in the lowest bit only.
  const __m128i a = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x0A)),
                                 _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0D)));
  const __m128i b =
      _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x15)),
                   _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(1)), _mm_set1_epi16(0x21)));
  const __m128i c = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'.')),
                                 _mm_cmpeq_epi16(v, _mm_set1_epi16(u'?')));
  return _mm_or_si128(_mm_or_si128(a, b), c);
}
#endif

// bits[w] bit k is set when unit 64 w + k is a delimiter; bits past the end
// are clear.
[[gnu::always_inline]] inline void DelimiterBits(const char16_t* src, size_t n,
                                                 std::vector<uint64_t>& bits) {
  const size_t words = (n + 63) / 64;
  bits.resize(words);
  size_t w = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  for (; (w + 1) * 64 <= n; ++w) {
    const char16_t* p = src + w * 64;
    uint64_t word = 0;
    for (int q = 0; q < 4; ++q) {
      const __m128i m = _mm_packs_epi16(DelimiterMask8(p + ptrdiff_t{16} * q),
                                        DelimiterMask8(p + ptrdiff_t{16} * q + 8));
      word |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * q);
    }
    bits[w] = word;
  }
#endif
  for (; w < words; ++w) {
    uint64_t word = 0;
    const size_t end = std::min(n, (w + 1) * 64);
    for (size_t i = w * 64; i < end; ++i) word |= uint64_t{Delim(src[i])} << (i - w * 64);
    bits[w] = word;
  }
}

// Walks the stretches of 64 units of a text in order, from its delimiter
// bits, and tells where its words start and end.
class WordStarts {
 public:
  WordStarts(const uint64_t* bits, size_t words, size_t n) : bits_(bits), words_(words), n_(n) {}

  size_t stretches() const { return words_; }

  // The units of stretch w at which a word starts: a unit that is no
  // delimiter, after a delimiter or at the start of the text. With
  // `delimiterRuns`, also every delimiter after a delimiter, where keys
  // that begin with one can match. Called for w = 0, 1, 2 ... in turn.
  [[gnu::always_inline]] uint64_t Next(size_t w, bool delimiterRuns) {
    const uint64_t d = bits_[w];
    const uint64_t after = (d << 1) | carry_;
    carry_ = d >> 63;
    uint64_t starts = after & ~d;
    if (delimiterRuns) starts |= after & d;
    if (w + 1 == words_ && n_ % 64) starts &= (uint64_t{1} << (n_ % 64)) - 1;
    return starts;
  }

  // Whether unit k of stretch w is a delimiter.
  bool IsDelimiter(size_t w, unsigned k) const { return (bits_[w] >> k) & 1; }

  // Where the word that starts at unit k of stretch w ends: at the next
  // delimiter, or at the end of the text.
  [[gnu::always_inline]] size_t WordEnd(size_t w, unsigned k) const {
    const uint64_t rest = bits_[w] >> k;
    if (__builtin_expect(rest != 0, 1))
      return w * 64 + k + static_cast<size_t>(__builtin_ctzll(rest));
    size_t x = w + 1;
    while (x < words_ && !bits_[x]) ++x;
    return x < words_ ? x * 64 + static_cast<size_t>(__builtin_ctzll(bits_[x])) : n_;
  }

 private:
  const uint64_t* bits_;
  size_t words_;
  size_t n_;
  uint64_t carry_ = 1;  // the start of the text counts as after a delimiter
};

}  // namespace vellumor::detail
