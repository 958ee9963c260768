// Built with -mavx2 and entered only where the processor has AVX2 (see
// Dispatch.h). Sixteen units a step; a step holding anything but ASCII goes
// through the tables unit by unit.
#include "core/CaseKernels.h"
#include "core/CaseModes.h"
#include "core/Dispatch.h"

namespace vellumor::detail {
namespace {

// The loops keep their constants in locals made opaque to the optimiser:
// otherwise it rebuilds each one from an immediate on every step (a dozen
// constants, sixteen registers), which costs more than the work itself.
inline __m256i Const(int v) {
  __m256i c = _mm256_set1_epi16(static_cast<short>(v));
  asm("" : "+x"(c));
  return c;
}
inline __m256i Load256(const char16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void Store256(char16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
inline __m256i Eq256(__m256i v, __m256i c) { return _mm256_cmpeq_epi16(v, c); }

struct AsciiConsts {
  __m256i bit = Const(0x20);
  __m256i belowA = Const(0x60);
  __m256i aboveZ = Const(0x7B);
  __m256i high = Const(0xFF80);
};

inline __m256i Letters256(__m256i v, const AsciiConsts& k) {
  const __m256i l = _mm256_or_si256(v, k.bit);
  return _mm256_and_si256(_mm256_cmpgt_epi16(l, k.belowA), _mm256_cmpgt_epi16(k.aboveZ, l));
}

inline bool AllAscii256(__m256i v, const AsciiConsts& k) { return _mm256_testz_si256(v, k.high); }

// CJK text: ideographs, kana, Hangul and their punctuation, with digits,
// spaces and line breaks, which no mode changes. A block of only those is
// copied instead of going through the tables.
struct UnchangedConsts {
  explicit UnchangedConsts(const UnitTables& t)
      : first0(Const(t.unchangedFirst[0])),
        span0(Const(t.unchangedLast[0] - t.unchangedFirst[0])),
        first1(Const(t.unchangedFirst[1])),
        span1(Const(t.unchangedLast[1] - t.unchangedFirst[1])) {}
  __m256i belowA = Const(0x40);
  __m256i first0, span0, first1, span1;
};

inline __m256i InSpan256(__m256i v, __m256i first, __m256i span) {
  const __m256i d = _mm256_sub_epi16(v, first);
  return _mm256_cmpeq_epi16(_mm256_min_epu16(d, span), d);
}

inline bool Unchanged256(__m256i v, const UnchangedConsts& u) {
  const __m256i low = _mm256_cmpeq_epi16(_mm256_min_epu16(v, u.belowA), v);
  const __m256i in = _mm256_or_si256(
      low, _mm256_or_si256(InSpan256(v, u.first0, u.span0), InSpan256(v, u.first1, u.span1)));
  return _mm256_testc_si256(in, _mm256_cmpeq_epi16(in, in));
}

void Map(int which, const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  const AsciiConsts k;
  const UnchangedConsts u(t);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i v = Load256(src + i);
    if (!AllAscii256(v, k)) {
      if (Unchanged256(v, u)) {
        Store256(dst + i, v);
        continue;
      }
      MapRun(t.mapped[which], src, dst, i, i + 16);
      continue;
    }
    const __m256i flip = _mm256_and_si256(Letters256(v, k), k.bit);
    Store256(dst + i, which == kUp ? _mm256_andnot_si256(flip, v) : _mm256_or_si256(v, flip));
  }
  for (; i + 8 <= n; i += 8) MapStep8(which, t, src, dst, i);
  MapRun(t.mapped[which], src, dst, i, n);
}

void Toggle(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  const AsciiConsts k;
  const __m256i latin1Page = Const(0x0080);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i v = Load256(src + i);
    const __m256i latin1 = _mm256_cmpeq_epi16(_mm256_and_si256(v, k.high), latin1Page);
    if (!_mm256_testz_si256(latin1, latin1)) {
      ToggleRun(t, src, dst, i, i + 16);
      continue;
    }
    Store256(dst + i, _mm256_xor_si256(v, _mm256_and_si256(Letters256(v, k), k.bit)));
  }
  for (; i + 8 <= n; i += 8) ToggleStep8(t, src, dst, i);
  ToggleRun(t, src, dst, i, n);
}

void Sentence(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  const AsciiConsts k;
  const UnchangedConsts u(t);
  const __m256i lf = Const(0x0A), cr = Const(0x0D), nak = Const(0x15);
  const __m256i excl = Const('!'), dot = Const('.'), quest = Const('?');
  const __m256i& space = k.bit;  // U+0020 is also the case bit
  size_t i = SentenceHead(t, src, dst, n);
  for (; i + 16 <= n; i += 16) {
    const __m256i v = Load256(src + i);
    const __m256i p1 = Load256(src + i - 1);
    const __m256i p2 = Load256(src + i - 2);
    const __m256i punct1 =
        _mm256_or_si256(_mm256_or_si256(Eq256(p1, excl), Eq256(p1, dot)), Eq256(p1, quest));
    const __m256i brk = _mm256_or_si256(_mm256_or_si256(Eq256(p1, lf), Eq256(p1, cr)),
                                        _mm256_or_si256(Eq256(p1, nak), punct1));
    const __m256i after2 = _mm256_or_si256(_mm256_or_si256(Eq256(p2, space), Eq256(p2, excl)),
                                           _mm256_or_si256(Eq256(p2, dot), Eq256(p2, quest)));
    const __m256i up = _mm256_or_si256(brk, _mm256_and_si256(Eq256(p1, space), after2));
    if (!AllAscii256(v, k)) {
      if (Unchanged256(v, u)) {
        Store256(dst + i, v);
        continue;
      }
      const uint32_t upBits = static_cast<uint32_t>(_mm256_movemask_epi8(up));
      SentenceDecided(t, src, dst, i, 16, upBits, 2);
      continue;
    }
    const __m256i letters = Letters256(v, k);
    const __m256i lowered = _mm256_or_si256(v, _mm256_and_si256(letters, k.bit));
    Store256(dst + i,
             _mm256_xor_si256(lowered, _mm256_and_si256(_mm256_and_si256(letters, up), k.bit)));
  }
  for (; i + 8 <= n; i += 8) SentenceStep8(t, src, dst, i);
  SentenceRun(t, src, dst, i, n);
}

void Title(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  const AsciiConsts k;
  const UnchangedConsts u(t);
  const __m256i chained = Const(0x0345);
  bool prev = false;
  size_t i = 0;
  // The wide step looks one unit back, so the first block is a narrow one.
  if (n >= 8) {
    prev = TitleStep8(t, src, dst, 0, prev);
    i = 8;
  }
  for (; i + 16 <= n; i += 16) {
    const __m256i v = Load256(src + i);
    if (!AllAscii256(v, k)) {
      if (Unchanged256(v, u)) {
        // Each unit converts to itself, so the last one's being a letter
        // is its own.
        Store256(dst + i, v);
        prev = t.flags[src[i + 15]] & kLetter;
        continue;
      }
      // U+0345, the one unit whose state depends on how it was converted,
      // is rare enough to be looked for first.
      prev = _mm256_testz_si256(Eq256(v, chained), Eq256(v, chained))
                 ? TitleRunUnchained(t, src, dst, i, i + 16, prev)
                 : TitleRun(t, src, dst, i, i + 16, prev);
      continue;
    }
    // Lane k follows the unit at i + k - 1. For lane 0 that unit may be
    // outside ASCII, where only the carried state knows whether its
    // conversion is a letter; for an ASCII unit the two agree.
    const __m256i letters = Letters256(v, k);
    const __m256i after =
        _mm256_or_si256(Letters256(Load256(src + i - 1), k),
                        _mm256_zextsi128_si256(_mm_cvtsi32_si128(prev ? 0xFFFF : 0)));
    const __m256i flip = _mm256_and_si256(letters, k.bit);
    Store256(dst + i, _mm256_or_si256(_mm256_andnot_si256(flip, v), _mm256_and_si256(after, flip)));
    prev = (static_cast<uint32_t>(_mm256_movemask_epi8(letters)) >> 31) & 1;
  }
  for (; i + 8 <= n; i += 8) prev = TitleStep8(t, src, dst, i, prev);
  TitleRun(t, src, dst, i, n, prev);
}

}  // namespace

void ConvertAvx2(int mode, const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  switch (mode) {
    case kSentenceCase:
      Sentence(t, src, dst, n);
      return;
    case kLowerCase:
      Map(kLow, t, src, dst, n);
      return;
    case kUpperCase:
      Map(kUp, t, src, dst, n);
      return;
    case kTitleCase:
      Title(t, src, dst, n);
      return;
    case kToggleCase:
      Toggle(t, src, dst, n);
      return;
    default:
      return;
  }
}

}  // namespace vellumor::detail
