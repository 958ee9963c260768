#pragma once

// The inner loops of the five modes. Everything here has internal linkage:
// the header is compiled into the baseline (SSE2) code and again into the
// AVX2 code, and no inline function may be shared between the two, or the
// linker could hand the AVX2 copy to a machine without AVX2. For the same
// reason nothing here calls into the standard library.
//
// dst may be src itself. The scalar loops carry the source units they look
// back at, and the vector steps load a block before storing it, so a
// neighbour is only ever read already converted where that cannot change
// the answer (no mapping moves a unit into or out of the sentence sets).

#include <cstddef>
#include <cstdint>

#include "core/UnitTables.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#define VELLUMOR_X86 1
#else
#define VELLUMOR_X86 0
#endif

namespace vellumor::detail {
namespace {

// ---------------------------------------------------------------------------
// One unit at a time.

inline char16_t ToggleOf(const UnitTables& t, char16_t c) { return c < 256 ? t.toggle[c] : c; }

// Four units are read in one load and written in one store: the table
// lookups are the work, and the loads and stores of single units around
// them cost as much again.
inline uint64_t Load4(const char16_t* p) {
  uint64_t v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void Store4(char16_t* p, uint64_t v) { __builtin_memcpy(p, &v, sizeof v); }
inline unsigned UnitOf(uint64_t v, unsigned k) {
  return static_cast<unsigned>(v >> (16 * k)) & 0xFFFF;
}

inline void MapRun(const char16_t* table, const char16_t* src, char16_t* dst, size_t from,
                   size_t n) {
  size_t i = from;
  for (; i + 4 <= n; i += 4) {
    const uint64_t v = Load4(src + i);
    Store4(dst + i, uint64_t{table[UnitOf(v, 0)]} | uint64_t{table[UnitOf(v, 1)]} << 16 |
                        uint64_t{table[UnitOf(v, 2)]} << 32 | uint64_t{table[UnitOf(v, 3)]} << 48);
  }
  for (; i < n; ++i) dst[i] = table[src[i]];
}

// The mapping chosen by `which` (kUp or kLow) from a packed entry.
inline uint64_t Chosen(uint64_t entry, unsigned which) {
  // A select rather than a shift by a variable amount, which costs more on
  // some processors.
  return (which ? entry >> 16 : entry) & 0xFFFF;
}

inline void ToggleRun(const UnitTables& t, const char16_t* src, char16_t* dst, size_t from,
                      size_t n) {
  for (size_t i = from; i < n; ++i) dst[i] = ToggleOf(t, src[i]);
}

// Whether the unit at i >= 2 is raised, from the two units before it and
// their flags. Branch-free: spaces come too irregularly to be predicted.
inline unsigned SentenceUp(char16_t p1, unsigned f1, unsigned f2) {
  static_assert(kSentenceBreak == 32 && kSentenceBeforeSpace == 128);
  return ((f1 >> 5) | (static_cast<unsigned>(p1 == u' ') & (f2 >> 7))) & 1;
}

// The first two units have no p2; rules 2 and 3 need it, so only rule 1
// (position 1) and rule 4 (a break before) can raise them. Returns how many
// units were done.
inline size_t SentenceHead(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  if (n == 0) return 0;
  const char16_t c0 = src[0];
  dst[0] = t.mapped[kUp][c0];
  if (n == 1) return 1;
  const char16_t c1 = src[1];
  dst[1] = t.mapped[(t.flags[c0] & kSentenceBreak) ? kUp : kLow][c1];
  return 2;
}

// from >= 2.
inline void SentenceRun(const UnitTables& t, const char16_t* src, char16_t* dst, size_t from,
                        size_t n) {
  if (from >= n) return;
  char16_t p1 = src[from - 1];
  unsigned f2 = t.flags[src[from - 2]];
  unsigned f1 = t.flags[p1];
  for (size_t i = from; i < n; ++i) {
    const char16_t c = src[i];
    const unsigned f = t.flags[c];
    dst[i] = t.mapped[SentenceUp(p1, f1, f2) ^ 1][c];  // kUp when raised
    p1 = c;
    f2 = f1;
    f1 = f;
  }
}

// The state after a unit whose two mappings disagree on being a letter.
[[gnu::noinline]] inline unsigned TitleAfterChained(unsigned upperIsLetter, unsigned prev) {
  // After a letter the unit was lowered: its lower case decides, which is
  // the upper case's answer flipped.
  return upperIsLetter ^ prev;
}

// prev: whether the converted unit before `from` is a letter. Returns the
// same for the last unit done. For every unit but the rare ones flagged
// kTitleChained, whether its conversion is a letter does not depend on how
// it was converted, so the next state comes from the unit's flags alone and
// the loop carries no dependency from one unit to the next.
// The same for units [0, kCount) of which the caller knows that none is
// flagged kTitleChained.
template <size_t kCount>
[[gnu::always_inline]] inline bool TitleRunUnchained(const UnitTables& t, const char16_t* src,
                                                     char16_t* dst, bool prevLetter) {
  // The state as the shift that picks the mapping: 16 (kLow) after a letter.
  static_assert(kUpperIsLetter == 2);
  auto shift = [](uint64_t e) { return static_cast<unsigned>(e >> 29) & 16; };
  unsigned prev = prevLetter ? 16 : 0;
  // One unit at a time, each read and written by itself: putting four into
  // one store costs a shift, a mask and an or per unit, more than the loads
  // and stores it saves (5 to 10 % of title case on text in other alphabets).
  // A fixed count, all of it unrolled: as a loop, its speed swung by 14 %
  // with where the loop happened to be placed in the program.
#pragma GCC unroll 16
  for (size_t i = 0; i < kCount; ++i) {
    const uint64_t e = t.packed[src[i]];
    dst[i] = static_cast<char16_t>(e >> prev);
    prev = shift(e);
  }
  return prev != 0;
}

inline bool TitleRun(const UnitTables& t, const char16_t* src, char16_t* dst, size_t from, size_t n,
                     bool prevLetter) {
  static_assert(kUpperIsLetter == 2);
  unsigned prev = prevLetter;
  size_t i = from;
  for (; i + 4 <= n; i += 4) {
    const uint64_t v = Load4(src + i);
    const uint64_t e0 = t.packed[UnitOf(v, 0)], e1 = t.packed[UnitOf(v, 1)];
    const uint64_t e2 = t.packed[UnitOf(v, 2)], e3 = t.packed[UnitOf(v, 3)];
    if (__builtin_expect((((e0 | e1 | e2 | e3) >> 32) & kTitleChained) != 0, 0)) break;
    // kUp after a non-letter, kLow after a letter: the state after each
    // unit is its upper case's being a letter.
    const unsigned s1 = (e0 >> 33) & 1, s2 = (e1 >> 33) & 1, s3 = (e2 >> 33) & 1;
    Store4(dst + i,
           Chosen(e0, prev) | Chosen(e1, s1) << 16 | Chosen(e2, s2) << 32 | Chosen(e3, s3) << 48);
    prev = (e3 >> 33) & 1;
  }
  for (; i < n; ++i) {
    const char16_t c = src[i];
    const unsigned f = t.flags[c];
    dst[i] = t.mapped[prev][c];  // kUp after a non-letter, kLow after a letter
    const unsigned upperIsLetter = (f >> 1) & 1;
    if (__builtin_expect((f & kTitleChained) != 0, 0)) {
      prev = TitleAfterChained(upperIsLetter, prev);
    } else {
      prev = upperIsLetter;
    }
  }
  return prev;
}

// Units [i, i + len) whose raising is decided already: bit (stride * k) of
// up is set when unit i + k is raised. len is a multiple of four (a vector
// block's).
inline void SentenceDecided(const UnitTables& t, const char16_t* src, char16_t* dst, size_t i,
                            size_t len, uint64_t up, unsigned stride) {
  // Bit 0 of `up` belongs to unit i + k: it is shifted as units are done.
  auto low = [&](unsigned k) { return static_cast<unsigned>((up >> (stride * k)) & 1) ^ 1; };
  for (size_t k = 0; k < len; k += 4, up >>= 4 * stride) {
    const uint64_t v = Load4(src + i + k);
    Store4(dst + i + k, Chosen(t.packed[UnitOf(v, 0)], low(0)) |
                            Chosen(t.packed[UnitOf(v, 1)], low(1)) << 16 |
                            Chosen(t.packed[UnitOf(v, 2)], low(2)) << 32 |
                            Chosen(t.packed[UnitOf(v, 3)], low(3)) << 48);
  }
}

#if VELLUMOR_X86
// ---------------------------------------------------------------------------
// Eight units at a time (SSE2). An all-ASCII block is converted in the
// register; a block holding any other unit goes through the tables one unit
// at a time, which measured faster than moving lanes between registers.

inline __m128i Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline __m128i Load(const char16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(char16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Eq(__m128i v, int c) { return _mm_cmpeq_epi16(v, Set16(c)); }

// 0xFFFF in lanes holding A-Z or a-z.
inline __m128i AsciiLetters(__m128i v) {
  const __m128i l = _mm_or_si128(v, Set16(0x20));
  return _mm_and_si128(_mm_cmpgt_epi16(l, Set16(0x60)), _mm_cmplt_epi16(l, Set16(0x7B)));
}

inline bool AllAscii(__m128i v) {
  const __m128i high = _mm_and_si128(v, Set16(0xFF80));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

// which: kUp or kLow.
inline void MapStep8(int which, const UnitTables& t, const char16_t* src, char16_t* dst, size_t i) {
  const __m128i v = Load(src + i);
  if (!AllAscii(v)) {
    MapRun(t.mapped[which], src, dst, i, i + 8);
    return;
  }
  const __m128i flip = _mm_and_si128(AsciiLetters(v), Set16(0x20));
  Store(dst + i, which == kUp ? _mm_andnot_si128(flip, v) : _mm_or_si128(v, flip));
}

inline void ToggleStep8(const UnitTables& t, const char16_t* src, char16_t* dst, size_t i) {
  const __m128i v = Load(src + i);
  // Only U+0080-U+00FF need the table; every unit above is left alone.
  const __m128i latin1 = _mm_cmpeq_epi16(_mm_and_si128(v, Set16(0xFF80)), Set16(0x0080));
  if (_mm_movemask_epi8(latin1)) {
    ToggleRun(t, src, dst, i, i + 8);
    return;
  }
  Store(dst + i, _mm_xor_si128(v, _mm_and_si128(AsciiLetters(v), Set16(0x20))));
}

// 0xFFFF in the lanes whose unit is raised, from the units one and two
// before (p1 and p2 loaded at i - 1 and i - 2).
inline __m128i SentenceUpMask(__m128i p1, __m128i p2) {
  const __m128i punct1 = _mm_or_si128(_mm_or_si128(Eq(p1, '!'), Eq(p1, '.')), Eq(p1, '?'));
  const __m128i brk =
      _mm_or_si128(_mm_or_si128(Eq(p1, 0x0A), Eq(p1, 0x0D)), _mm_or_si128(Eq(p1, 0x15), punct1));
  const __m128i after2 =
      _mm_or_si128(_mm_or_si128(Eq(p2, ' '), Eq(p2, '!')), _mm_or_si128(Eq(p2, '.'), Eq(p2, '?')));
  return _mm_or_si128(brk, _mm_and_si128(Eq(p1, ' '), after2));
}

// i >= 2.
inline void SentenceStep8(const UnitTables& t, const char16_t* src, char16_t* dst, size_t i) {
  const __m128i v = Load(src + i);
  const __m128i up = SentenceUpMask(Load(src + i - 1), Load(src + i - 2));
  if (!AllAscii(v)) {
    SentenceDecided(t, src, dst, i, 8, static_cast<uint32_t>(_mm_movemask_epi8(up)), 2);
    return;
  }
  const __m128i bit = Set16(0x20);
  const __m128i letters = AsciiLetters(v);
  const __m128i lowered = _mm_or_si128(v, _mm_and_si128(letters, bit));
  Store(dst + i, _mm_xor_si128(lowered, _mm_and_si128(_mm_and_si128(letters, up), bit)));
}

// prev: whether the converted unit before i is a letter; returns the same
// for the last unit of the block.
inline bool TitleStep8(const UnitTables& t, const char16_t* src, char16_t* dst, size_t i,
                       bool prev) {
  const __m128i v = Load(src + i);
  if (AllAscii(v)) {
    // For ASCII the converted unit is a letter exactly when the source is.
    const __m128i letters = AsciiLetters(v);
    const __m128i after =
        _mm_or_si128(_mm_slli_si128(letters, 2), _mm_cvtsi32_si128(prev ? 0xFFFF : 0));
    const __m128i flip = _mm_and_si128(letters, Set16(0x20));
    Store(dst + i, _mm_or_si128(_mm_andnot_si128(flip, v), _mm_and_si128(after, flip)));
    return (_mm_movemask_epi8(letters) >> 15) & 1;
  }
  return TitleRun(t, src, dst, i, i + 8, prev);
}
#endif

}  // namespace
}  // namespace vellumor::detail
