#include "CaseModes.h"

#include <cstring>

#include "ExclusionPass.h"
#include "UnitTables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VELLUMOR_SSE2 1
#endif

namespace vellumor {

int LastCaseMode = -1;
std::u16string WorkText;

using detail::Tables;
using detail::UnitTables;

char16_t ToUpperUnit(char16_t c) { return Tables().upper[c]; }
char16_t ToLowerUnit(char16_t c) { return Tables().lower[c]; }
bool IsLetterUnit(char16_t c) { return Tables().flags[c] & detail::kLetter; }
bool IsSentenceBreakChar(char16_t c) { return Tables().flags[c] & detail::kSentenceBreak; }
bool InToggleUpperSet(char16_t c) { return Tables().flags[c] & detail::kToggleUpper; }
bool InToggleLowerSet(char16_t c) { return Tables().flags[c] & detail::kToggleLower; }

namespace {

// ---------------------------------------------------------------------------
// Scalar forms. They do every unit on their own where SSE2 is missing, and
// the units the vector loops hand back (non-ASCII lanes, the tail).

char16_t ToggleUnit(const UnitTables& t, char16_t c) {
  const uint8_t f = t.flags[c];
  if (f & detail::kToggleUpper) return t.lower[c];
  if (f & detail::kToggleLower) return t.upper[c];
  return c;
}

bool SentencePunct(char16_t c) { return c == u'!' || c == u'.' || c == u'?'; }

// Whether the unit at i (i >= 2) starts a sentence, from its two neighbours.
// The neighbours may already be converted: no mapping moves a unit into or
// out of these sets, so the answer is the same.
bool SentenceUp(const UnitTables& t, char16_t p1, char16_t p2) {
  if (p1 == u' ' && (p2 == u' ' || SentencePunct(p2))) return true;
  return t.flags[p1] & detail::kSentenceBreak;
}

void MapScalar(const char16_t* table, const char16_t* src, char16_t* dst, size_t from, size_t n) {
  for (size_t i = from; i < n; ++i) dst[i] = table[src[i]];
}

void ToggleScalar(const UnitTables& t, const char16_t* src, char16_t* dst, size_t from, size_t n) {
  for (size_t i = from; i < n; ++i) dst[i] = ToggleUnit(t, src[i]);
}

// The first two units have no p2; rules 2 and 3 need it, so only rule 1
// (position 1) and rule 4 (a break before) can raise them.
size_t SentenceHead(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  if (n == 0) return 0;
  const char16_t c0 = src[0];
  dst[0] = t.upper[c0];
  if (n == 1) return 1;
  const char16_t c1 = src[1];
  dst[1] = (t.flags[c0] & detail::kSentenceBreak) ? t.upper[c1] : t.lower[c1];
  return 2;
}

// p1 and p2 are carried as the source values so that dst may alias src.
void SentenceScalar(const UnitTables& t, const char16_t* src, char16_t* dst, size_t from,
                    size_t n) {
  if (from >= n) return;
  char16_t p2 = src[from - 2];
  char16_t p1 = src[from - 1];
  for (size_t i = from; i < n; ++i) {
    const char16_t c = src[i];
    dst[i] = SentenceUp(t, p1, p2) ? t.upper[c] : t.lower[c];
    p2 = p1;
    p1 = c;
  }
}

// prevLetter: whether the converted unit before `from` is a letter. The
// next state is read from the flags of the source unit, so the loop never
// waits on its own output.
bool TitleScalar(const UnitTables& t, const char16_t* src, char16_t* dst, size_t from, size_t n,
                 bool prevLetter) {
  for (size_t i = from; i < n; ++i) {
    const char16_t c = src[i];
    const uint8_t f = t.flags[c];
    if (prevLetter) {
      dst[i] = t.lower[c];
      prevLetter = f & detail::kLowerIsLetter;
    } else {
      dst[i] = t.upper[c];
      prevLetter = f & detail::kUpperIsLetter;
    }
  }
  return prevLetter;
}

#if VELLUMOR_SSE2
// ---------------------------------------------------------------------------
// SSE2, eight units a step. ASCII lanes are converted in the register; the
// other lanes of a step are finished one by one from the tables.

inline __m128i Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

// 0xFFFF in lanes holding A-Z or a-z.
inline __m128i AsciiLetters(__m128i v) {
  const __m128i l = _mm_or_si128(v, Set16(0x20));
  return _mm_and_si128(_mm_cmpgt_epi16(l, Set16(0x60)), _mm_cmplt_epi16(l, Set16(0x7B)));
}

// Two mask bits per lane that is not ASCII.
inline int NonAsciiBits(__m128i v) {
  const __m128i high = _mm_and_si128(v, Set16(0xFF80));
  return ~_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) & 0xFFFF;
}

inline __m128i Load(const char16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(char16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Calls fix(lane) for each lane flagged in bits (two bits per lane).
template <typename Fix>
inline void ForLanes(int bits, Fix fix) {
  while (bits) {
    const int lane = __builtin_ctz(static_cast<unsigned>(bits)) >> 1;
    fix(lane);
    bits &= ~(3 << (2 * lane));
  }
}

void MapSse2(bool upper, const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  const char16_t* table = upper ? t.upper : t.lower;
  const __m128i bit = Set16(0x20);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = Load(src + i);
    const __m128i flip = _mm_and_si128(AsciiLetters(v), bit);
    const int odd = NonAsciiBits(v);
    alignas(16) char16_t in[8];
    if (odd) Store(in, v);
    Store(dst + i, upper ? _mm_andnot_si128(flip, v) : _mm_or_si128(v, flip));
    if (odd) ForLanes(odd, [&](int k) { dst[i + k] = table[in[k]]; });
  }
  MapScalar(table, src, dst, i, n);
}

void ToggleSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  const __m128i bit = Set16(0x20);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = Load(src + i);
    // Only U+0080-U+00FF need the tables; every unit above is left alone.
    const __m128i latin1 = _mm_cmpeq_epi16(_mm_and_si128(v, Set16(0xFF80)), Set16(0x0080));
    const int odd = _mm_movemask_epi8(latin1);
    alignas(16) char16_t in[8];
    if (odd) Store(in, v);
    Store(dst + i, _mm_xor_si128(v, _mm_and_si128(AsciiLetters(v), bit)));
    if (odd) ForLanes(odd, [&](int k) { dst[i + k] = ToggleUnit(t, in[k]); });
  }
  ToggleScalar(t, src, dst, i, n);
}

inline __m128i Eq(__m128i v, int c) { return _mm_cmpeq_epi16(v, Set16(c)); }

void SentenceSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  size_t i = SentenceHead(t, src, dst, n);
  const __m128i bit = Set16(0x20);
  for (; i + 8 <= n; i += 8) {
    // In place, lanes 0 and 1 of p1/p2 read units already converted, which
    // is fine for the reason given at SentenceUp.
    const __m128i v = Load(src + i);
    const __m128i p1 = Load(src + i - 1);
    const __m128i p2 = Load(src + i - 2);
    const __m128i punct1 = _mm_or_si128(_mm_or_si128(Eq(p1, '!'), Eq(p1, '.')), Eq(p1, '?'));
    const __m128i brk =
        _mm_or_si128(_mm_or_si128(Eq(p1, 0x0A), Eq(p1, 0x0D)), _mm_or_si128(Eq(p1, 0x15), punct1));
    const __m128i after2 = _mm_or_si128(_mm_or_si128(Eq(p2, ' '), Eq(p2, '!')),
                                        _mm_or_si128(Eq(p2, '.'), Eq(p2, '?')));
    const __m128i up = _mm_or_si128(brk, _mm_and_si128(Eq(p1, ' '), after2));
    const __m128i letters = AsciiLetters(v);
    const __m128i lowered = _mm_or_si128(v, _mm_and_si128(letters, bit));
    const __m128i out = _mm_xor_si128(lowered, _mm_and_si128(_mm_and_si128(letters, up), bit));
    const int odd = NonAsciiBits(v);
    alignas(16) char16_t in[8];
    if (odd) Store(in, v);
    Store(dst + i, out);
    if (odd) {
      const int upBits = _mm_movemask_epi8(up);
      ForLanes(odd, [&](int k) {
        const char16_t c = in[k];
        dst[i + k] = (upBits >> (2 * k)) & 1 ? t.upper[c] : t.lower[c];
      });
    }
  }
  if (i < n) {
    // The scalar tail reads its p1/p2 from src; in place those two units are
    // converted already, which leaves the answer unchanged (see SentenceUp).
    SentenceScalar(t, src, dst, i, n);
  }
}

void TitleSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  const __m128i bit = Set16(0x20);
  bool prevLetter = false;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = Load(src + i);
    if (NonAsciiBits(v)) {
      prevLetter = TitleScalar(t, src, dst, i, i + 8, prevLetter);
      continue;
    }
    // For ASCII the converted unit is a letter exactly when the source is.
    const __m128i letters = AsciiLetters(v);
    const __m128i prev = _mm_or_si128(_mm_slli_si128(letters, 2),
                                      _mm_cvtsi32_si128(prevLetter ? 0xFFFF : 0));
    const __m128i flip = _mm_and_si128(letters, bit);
    const __m128i upper = _mm_andnot_si128(flip, v);
    Store(dst + i, _mm_or_si128(upper, _mm_and_si128(prev, flip)));
    prevLetter = (_mm_movemask_epi8(letters) >> 15) & 1;
  }
  TitleScalar(t, src, dst, i, n, prevLetter);
}
#endif

}  // namespace

void ConvertCase(int mode, std::u16string_view text, char16_t* dst) {
  const UnitTables& t = Tables();
  const char16_t* src = text.data();
  const size_t n = text.size();
  switch (mode) {
#if VELLUMOR_SSE2
    case kSentenceCase:
      SentenceSse2(t, src, dst, n);
      return;
    case kLowerCase:
      MapSse2(false, t, src, dst, n);
      return;
    case kUpperCase:
      MapSse2(true, t, src, dst, n);
      return;
    case kTitleCase:
      TitleSse2(t, src, dst, n);
      return;
    case kToggleCase:
      ToggleSse2(t, src, dst, n);
      return;
#else
    case kSentenceCase:
      SentenceScalar(t, src, dst, SentenceHead(t, src, dst, n), n);
      return;
    case kLowerCase:
      MapScalar(t.lower, src, dst, 0, n);
      return;
    case kUpperCase:
      MapScalar(t.upper, src, dst, 0, n);
      return;
    case kTitleCase:
      TitleScalar(t, src, dst, 0, n, false);
      return;
    case kToggleCase:
      ToggleScalar(t, src, dst, 0, n);
      return;
#endif
    default:
      if (dst != src && n) std::memcpy(dst, src, n * sizeof(char16_t));
      return;
  }
}

void ApplyCaseMode(int mode, std::u16string& text) { ConvertCase(mode, text, text.data()); }

void ToUpperInPlace(std::u16string& text) { ConvertCase(kUpperCase, text, text.data()); }
void ToLowerInPlace(std::u16string& text) { ConvertCase(kLowerCase, text, text.data()); }

std::u16string_view TrimRight(std::u16string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] < 0x21) --n;
  return text.substr(0, n);
}

void ChangeCase(TextEditor& editor, int mode, std::span<const std::u16string> exclusions) {
  // Everything that can fail before the editor is touched comes first.
  Tables();
  const std::u16string original = editor.text();
  // Resizing without clearing first keeps the old units in place, so a text
  // of the same length as last time costs no fill before the conversion.
  WorkText.resize(original.size());
  ConvertCase(mode, original, WorkText.data());

  try {
    editor.clear();
    LastCaseMode = mode;
    editor.addLine(TrimRight(WorkText));
    if (!exclusions.empty()) RunExclusionPass(editor, exclusions);
  } catch (...) {
    // A conversion must never cost the user the text: put it back, then let
    // the error be reported. If even that fails, the first error is the one
    // worth showing.
    try {
      editor.setText(original);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace vellumor
