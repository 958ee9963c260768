#include "core/TextStats.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VELLUMOR_SSE2 1
#endif

namespace vellumor {

namespace {

// "(", ")", ",", ".", "/", ":", ";", "?" and "\" besides U+0000-U+0020:
// all below 0x60, so the set is two words of bits.
constexpr uint64_t Bit(unsigned c) { return uint64_t{1} << (c & 63); }
constexpr uint64_t kLow = 0x1FFFFFFFFull | Bit('(') | Bit(')') | Bit(',') | Bit('.') | Bit('/') |
                          Bit(':') | Bit(';') | Bit('?');
constexpr uint64_t kHigh = Bit('\\');

inline bool Delimiter(char16_t c) {
  if (c < 64) return (kLow >> c) & 1;
  return c < 128 && ((kHigh >> (c - 64)) & 1);
}

#if VELLUMOR_SSE2
inline __m128i Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

// 0xFFFF in the lanes holding a delimiter.
inline __m128i Delimiters(__m128i v) {
  const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(v, Set16(0x20)), _mm_setzero_si128());
  // "(" ")", "." "/" and ":" ";" are pairs that differ in the lowest bit.
  const __m128i odd = _mm_or_si128(v, Set16(1));
  const __m128i pairs =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(odd, Set16(')')), _mm_cmpeq_epi16(odd, Set16('/'))),
                   _mm_cmpeq_epi16(odd, Set16(';')));
  const __m128i singles =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, Set16(',')), _mm_cmpeq_epi16(v, Set16('?'))),
                   _mm_cmpeq_epi16(v, Set16('\\')));
  return _mm_or_si128(control, _mm_or_si128(pairs, singles));
}

// The set bits of a 16-bit mask, in the register: x86-64's baseline has no
// popcount instruction, and __builtin_popcount becomes a call into the
// runtime library per sixteen units.
inline uint32_t Bits16(uint32_t x) {
  x = x - ((x >> 1) & 0x5555);
  x = (x & 0x3333) + ((x >> 2) & 0x3333);
  x = (x + (x >> 4)) & 0x0F0F;
  return (x + (x >> 8)) & 0x1F;
}
#endif

}  // namespace

bool IsWordDelimiter(char16_t c) { return Delimiter(c); }

int32_t CountWords(std::u16string_view text) {
  const char16_t* s = text.data();
  const size_t n = text.size();
  // A word starts at each non-delimiter whose predecessor is a delimiter;
  // the start of the text counts as one.
  uint32_t prevDelim = 1;
  int64_t count = 0;
  size_t i = 0;
#if VELLUMOR_SSE2
  for (; i + 16 <= n; i += 16) {
    const __m128i a = Delimiters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    const __m128i b = Delimiters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)));
    const uint32_t d = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    const uint32_t starts = ~d & ((d << 1) | prevDelim) & 0xFFFF;
    count += Bits16(starts);
    prevDelim = d >> 15;
  }
#endif
  for (; i < n; ++i) {
    const uint32_t d = Delimiter(s[i]);
    count += (d ^ 1) & prevDelim;
    prevDelim = d;
  }
  return static_cast<int32_t>(count);
}

std::u16string StatusText(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] < 0x21) ++begin;
  while (end > begin && text[end - 1] < 0x21) --end;
  std::u16string s = u"Words: ";
  auto append = [&s](uint64_t v) {
    // Twenty digits hold the largest 64-bit value.
    char16_t digits[20];
    int k = 0;
    do {
      digits[k++] = static_cast<char16_t>(u'0' + v % 10);
      v /= 10;
    } while (v);
    while (k) s.push_back(digits[--k]);
  };
  append(static_cast<uint64_t>(CountWords(text)));
  s += u" ,  Characters: ";
  append(end - begin);
  s += u" ,  Spaces: ";
  append(text.size());
  return s;
}

}  // namespace vellumor
