// Built with -mavx2 and entered only where the processor has AVX2 (see
// CaseKernelSet.h). Sixteen units a step. A step of ASCII, or of units no mode
// changes, is done in the register; toggle case does Latin-1 there too, by
// row tables. Sentence case decides in the register which mapping each unit
// takes and only looks the units up one by one; the rest goes through the
// tables unit by unit.
#include "core/CaseKernelSet.h"
#include "core/CaseKernels.h"
#include "core/CaseModes.h"

namespace vellumor::detail {
namespace {

// The loops keep their constants in locals made opaque to the optimiser:
// otherwise it rebuilds each one from an immediate on every step (a dozen
// constants, sixteen registers), which costs more than the work itself.
inline __m256i Opaque(__m256i c) {
  asm("" : "+x"(c));
  return c;
}
inline __m256i Const(int v) { return Opaque(_mm256_set1_epi16(static_cast<short>(v))); }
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

// Latin-1 for toggle case: each unit's row of the sixteen rows of U+0000-
// U+00FF is looked up in byte tables (UnitTables.h) by shuffles.
struct RowConsts {
  // In memory rather than registers: the loop is short of registers, and
  // a memory operand costs no more than a register here.
  alignas(32) static constexpr uint16_t kLow4[16] = {15, 15, 15, 15, 15, 15, 15, 15,
                                                     15, 15, 15, 15, 15, 15, 15, 15};
  alignas(32) static constexpr uint16_t kHighByte[16] = {
      0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00,
      0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00};
  // Shuffle index bytes that give 0, in the high byte or in the low byte.
  alignas(32) static constexpr uint16_t kZeroHigh[16] = {
      0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000,
      0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
  alignas(32) static constexpr uint16_t kZeroLow[16] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                        0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                        0x80, 0x80, 0x80, 0x80};
  // Byte c: 1 << c for c < 8 (bitLo) or 1 << (c - 8) for c >= 8 (bitHi).
  alignas(32) static constexpr uint8_t kBitLo[32] = {1,  2,   4, 8, 16, 32, 64, 128, 0, 0,  0,
                                                     0,  0,   0, 0, 0,  1,  2,  4,   8, 16, 32,
                                                     64, 128, 0, 0, 0,  0,  0,  0,   0, 0};
  alignas(32) static constexpr uint8_t kBitHi[32] = {0, 0,  0,  0,  0,   0, 0,  0,  1,  2,  4,
                                                     8, 16, 32, 64, 128, 0, 0,  0,  0,  0,  0,
                                                     0, 0,  1,  2,  4,   8, 16, 32, 64, 128};
  // The address is hidden from the optimiser, which would otherwise build
  // each constant from an immediate at every use.
  static __m256i At(const void* p) {
    asm("" : "+r"(p));
    return _mm256_load_si256(static_cast<const __m256i*>(p));
  }
  __m256i low4() const { return At(kLow4); }
  __m256i highByte() const { return At(kHighByte); }
  __m256i zeroHigh() const { return At(kZeroHigh); }
  __m256i zeroLow() const { return At(kZeroLow); }
  __m256i bitLo() const { return At(kBitLo); }
  __m256i bitHi() const { return At(kBitHi); }
};

// The sixteen bytes of a row table, in both halves of the register.
inline __m256i Rows(const void* table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(table)));
}

class Latin1Rows {
 public:
  Latin1Rows(const RowConsts& k, __m256i v) {
    inside_ = _mm256_cmpeq_epi16(_mm256_and_si256(v, k.highByte()), _mm256_setzero_si256());
    const __m256i r = _mm256_and_si256(_mm256_srli_epi16(v, 4), k.low4());
    const __m256i c = _mm256_and_si256(v, k.low4());
    rowLo_ = _mm256_or_si256(r, k.zeroHigh());
    rowHi_ = _mm256_or_si256(_mm256_slli_epi16(r, 8), k.zeroLow());
    bit_ = _mm256_or_si256(
        _mm256_shuffle_epi8(k.bitLo(), _mm256_or_si256(c, k.zeroHigh())),
        _mm256_shuffle_epi8(k.bitHi(), _mm256_or_si256(_mm256_slli_epi16(c, 8), k.zeroLow())));
  }
  // 0xFFFF in the lanes whose unit is below U+0100.
  __m256i Inside() const { return inside_; }
  // 0xFFFF in the lanes whose bit of the mask is set.
  [[gnu::always_inline]] __m256i Has(const RowMask& m) const {
    const __m256i bits = _mm256_or_si256(_mm256_shuffle_epi8(Rows(m.lo), rowLo_),
                                         _mm256_shuffle_epi8(Rows(m.hi), rowHi_));
    return _mm256_cmpeq_epi16(_mm256_and_si256(bits, bit_), bit_);
  }
  // Each lane's delta, as the sum of the parts it takes.
  template <int kParts>
  [[gnu::always_inline]] __m256i Delta(const RowPlanes& p) const {
    __m256i sum = _mm256_setzero_si256();
    for (int j = 0; j < kParts; ++j) {
      const __m256i d = _mm256_srai_epi16(_mm256_shuffle_epi8(Rows(p.delta[j]), rowHi_), 8);
      sum = _mm256_add_epi16(sum, _mm256_and_si256(Has(p.part[j]), d));
    }
    return sum;
  }
  [[gnu::always_inline]] __m256i Delta(const RowPlanes& p) const {
    switch (p.partsUsed) {
      case 0:
      case 1:
        return Delta<1>(p);
      case 2:
        return Delta<2>(p);
      default:
        return Delta<3>(p);
    }
  }

 private:
  __m256i inside_, rowLo_, rowHi_, bit_;
};

// A block by the tables, raising the lanes of `up` and lowering the others:
// each lane's index into both tables is formed in the vector, and only the
// lookups are done unit by unit. That measured about twice as fast as
// choosing between the mappings in scalar code.
[[gnu::always_inline]] inline void CasedLookup(const UnitTables& t, __m256i v, __m256i up,
                                               char16_t* dst) {
  static_assert(kUp == 0 && kLow == 1);
  const __m256i lowered = _mm256_andnot_si256(up, _mm256_set1_epi16(1));
  // Within each half: units 0-3 and 8-11 (lo), 4-7 and 12-15 (hi).
  alignas(32) uint32_t at[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_unpacklo_epi16(v, lowered));
  _mm256_store_si256(reinterpret_cast<__m256i*>(at + 8), _mm256_unpackhi_epi16(v, lowered));
  // The lower-case table follows the upper-case one: index c + 65536 * low.
  const char16_t* m = reinterpret_cast<const char16_t*>(t.mapped);
  auto four = [&](const uint32_t* a) {
    return uint64_t{m[a[0]]} | uint64_t{m[a[1]]} << 16 | uint64_t{m[a[2]]} << 32 |
           uint64_t{m[a[3]]} << 48;
  };
  Store4(dst, four(at));
  Store4(dst + 4, four(at + 8));
  Store4(dst + 8, four(at + 4));
  Store4(dst + 12, four(at + 12));
}

// Toggle case, for a block holding Latin-1 outside ASCII: by the row tables
// of U+0000-U+00FF, every unit above stays. False, with nothing stored, if a
// unit there is unwritten.
[[gnu::always_inline]] inline bool ToggleRowsStep(const RowPlanes& p, const RowConsts& k, __m256i v,
                                                  char16_t* dst) {
  const Latin1Rows rows(k, v);
  if (p.anyUnwritten) {
    const __m256i fail = _mm256_and_si256(rows.Inside(), rows.Has(p.unwritten));
    if (!_mm256_testz_si256(fail, fail)) return false;
  }
  Store256(dst, _mm256_add_epi16(v, _mm256_and_si256(rows.Inside(), rows.Delta(p))));
  return true;
}

// Sixteen units by a table, one load and one store each: here that measured
// faster than MapRun's four units to a load, whose unpacking and packing
// cost more than the loads and stores it saves.
// Text in a few scripts reads only a few hundred entries of the tables,
// which stay in the first-level cache, so the cost is the loads and stores
// themselves. Doing such blocks in the register instead, by per-page row
// tables like toggle case's Latin-1 ones (each unit's delta summed from up
// to three masked parts, pages alike stored once), measured slower than
// these lookups on Cyrillic, Greek and Armenian text, in every mode: finding
// the block's page and testing the masks cost more than sixteen lookups.
[[gnu::always_inline]] inline void MapBlock(const char16_t* table, const char16_t* src,
                                            char16_t* dst) {
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) dst[j] = table[src[j]];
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
      MapBlock(t.mapped[which], src + i, dst + i);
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
  const RowConsts rows;
  const __m256i latin1Page = Const(0x0080);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i v = Load256(src + i);
    const __m256i latin1 = _mm256_cmpeq_epi16(_mm256_and_si256(v, k.high), latin1Page);
    if (!_mm256_testz_si256(latin1, latin1)) {
      if (!ToggleRowsStep(t.togglePlanes, rows, v, dst + i)) ToggleRun(t, src, dst, i, i + 16);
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
      CasedLookup(t, v, up, dst + i);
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
                 ? TitleRunUnchained<16>(t, src + i, dst + i, prev)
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

void Lower(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  Map(kLow, t, src, dst, n);
}
void Upper(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  Map(kUp, t, src, dst, n);
}

}  // namespace

const CaseKernelSet kAvx2Kernels = {"avx2", {Sentence, Lower, Upper, Title, Toggle}};

}  // namespace vellumor::detail
