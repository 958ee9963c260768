#include "core/UnitTables.h"

#include <unicode/uchar.h>

#include <utility>

namespace vellumor::detail {
namespace {

bool IcuLetter(UChar32 c) {
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

// A simple mapping that leaves the BMP (none does today) would not fit one
// code unit; such a unit keeps its value so that no mode changes the length.
char16_t OneUnit(UChar32 mapped, UChar32 c) {
  return static_cast<char16_t>(mapped >= 0 && mapped <= 0xFFFF ? mapped : c);
}

bool InToggleUpper(unsigned c) {
  return (c >= 0x41 && c <= 0x5A) || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F ||
         (c >= 0xC0 && c <= 0xC4) || (c >= 0xC7 && c <= 0xD6) || (c >= 0xD9 && c <= 0xDD);
}

bool InToggleLower(unsigned c) {
  return (c >= 0x61 && c <= 0x7A) || c == 0x9A || c == 0x9C || c == 0x9E ||
         (c >= 0xE0 && c <= 0xE4) || (c >= 0xE7 && c <= 0xEF) || (c >= 0xF1 && c <= 0xF6) ||
         (c >= 0xF9 && c <= 0xFD) || c == 0xFF;
}

bool InSentenceBreak(unsigned c) {
  return c == 0x0A || c == 0x0D || c == 0x15 || c == u'!' || c == u'.' || c == u'?';
}

// The changes of one row's sixteen units under one mapping: the mapped unit
// minus the unit (0: none).
struct RowChange {
  int delta[16] = {};
};

void SetBit(RowMask& m, unsigned row, unsigned c) {
  if (c < 8) {
    m.lo[row] |= static_cast<uint8_t>(1u << c);
  } else {
    m.hi[row] |= static_cast<uint8_t>(1u << (c - 8));
  }
}

bool OneByte(int d) { return d >= -128 && d <= 127 && d != 0; }

// The parts chosen for one row and the subset of them each delta takes.
struct Parts {
  int d[RowPlanes::kParts] = {};
  int used = 0;
  // The subset (bit k: part k) whose sum is `delta`, or 0 when none is.
  unsigned SubsetOf(int delta) const {
    for (unsigned s = 1; s < (1u << RowPlanes::kParts); ++s) {
      int sum = 0;
      for (int k = 0; k < RowPlanes::kParts; ++k)
        if (s & (1u << k)) sum += d[k];
      if (sum == delta) return s;
    }
    return 0;
  }
};

// The distinct deltas of a row, each with how many of its units take it,
// the most frequent first. Only the most frequent seven can all be subset
// sums of three, so no more are kept.
struct RowValues {
  struct Value {
    int delta;
    int count;
  };
  Value values[16];
  int n = 0;
  int total = 0;  // units that change
};

RowValues ValuesOf(const RowChange& row) {
  RowValues v;
  for (int c = 0; c < 16; ++c) {
    if (row.delta[c] == 0) continue;
    ++v.total;
    int k = 0;
    while (k < v.n && v.values[k].delta != row.delta[c]) ++k;
    if (k == v.n) v.values[v.n++] = {row.delta[c], 0};
    ++v.values[k].count;
  }
  for (int a = 1; a < v.n; ++a)
    for (int b = a; b > 0 && v.values[b].count > v.values[b - 1].count; --b)
      std::swap(v.values[b], v.values[b - 1]);
  v.n = v.n > 7 ? 7 : v.n;
  return v;
}

// The best choice of parts among those tried: the most units covered, then
// the fewest parts.
struct PartSearch {
  explicit PartSearch(const RowValues& values) : v(values) {}

  const RowValues& v;
  Parts best;
  int bestCovered = -1;

  // Whether p covers every unit that changes.
  bool Consider(const Parts& p) {
    int covered = 0;
    for (int k = 0; k < v.n; ++k)
      if (p.SubsetOf(v.values[k].delta)) covered += v.values[k].count;
    if (covered > bestCovered || (covered == bestCovered && p.used < best.used)) {
      best = p;
      bestCovered = covered;
    }
    return covered == v.total;
  }

  // Tries every third part with the first two: none, each value, and each
  // value less either or both of them. True when one part alone does it all.
  bool TryThird(int d0, int d1) {
    int c2[64];
    int n2 = 0;
    c2[n2++] = 0;
    if (d1 != 0) {
      for (int k = 0; k < v.n; ++k) {
        const int d = v.values[k].delta;
        c2[n2++] = d;
        c2[n2++] = d - d0;
        c2[n2++] = d - d1;
        c2[n2++] = d - d0 - d1;
      }
    }
    for (int i2 = 0; i2 < n2; ++i2) {
      const int d2 = c2[i2];
      if (d2 != 0 && !OneByte(d2)) continue;
      Parts p;
      p.d[0] = d0;
      p.d[1] = d1;
      p.d[2] = d2;
      p.used = d2 != 0 ? 3 : d1 != 0 ? 2 : 1;
      if (Consider(p) && p.used == 1) return true;
    }
    return false;
  }
};

// Up to three one-byte deltas whose subset sums give as many of the row's
// units as can be had, the fewest parts among equals. Most Latin-1 rows have
// one delta or none; the last holds the 32 down to capitals and the 121
// from U+00FF to U+0178. A unit no choice covers (U+00B5, which moves to
// U+039C) is left unwritten.
Parts ChooseParts(const RowChange& row) {
  const RowValues v = ValuesOf(row);
  PartSearch search(v);
  if (v.n == 0) return search.best;
  int c1[16];
  for (int i0 = 0; i0 < v.n; ++i0) {
    const int d0 = v.values[i0].delta;
    if (!OneByte(d0)) continue;
    // The second part: none, each value, or each value less the first.
    int n1 = 0;
    c1[n1++] = 0;
    for (int k = 0; k < v.n; ++k) c1[n1++] = v.values[k].delta, c1[n1++] = v.values[k].delta - d0;
    for (int i1 = 0; i1 < n1; ++i1) {
      const int d1 = c1[i1];
      if (d1 != 0 && !OneByte(d1)) continue;
      if (search.TryThird(d0, d1)) return search.best;
      if (search.bestCovered == v.total && search.best.used <= 2) return search.best;
    }
  }
  return search.best;
}

void WriteRow(const RowChange& row, unsigned r, RowPlanes& p) {
  const Parts parts = ChooseParts(row);
  for (int k = 0; k < RowPlanes::kParts; ++k) p.delta[k][r] = static_cast<int8_t>(parts.d[k]);
  for (unsigned c = 0; c < 16; ++c) {
    if (row.delta[c] == 0) continue;
    const unsigned s = parts.SubsetOf(row.delta[c]);
    if (s == 0) SetBit(p.unwritten, r, c);
    for (int k = 0; k < RowPlanes::kParts; ++k)
      if (s & (1u << k)) SetBit(p.part[k], r, c);
  }
}

// The row tables, from the per-unit ones: what the vector step reads from
// them is what the toggle table says, unit for unit, or the unit is
// unwritten.
void FillRows(UnitTables& t) {
  RowPlanes& p = t.togglePlanes;
  p.partsUsed = 0;
  p.anyUnwritten = false;
  for (unsigned r = 0; r < 16; ++r) {
    RowChange row;
    for (unsigned k = 0; k < 16; ++k) {
      const unsigned u = r * 16 + k;
      row.delta[k] = t.toggle[u] - static_cast<int>(u);
    }
    WriteRow(row, r, p);
    const uint8_t used = p.delta[2][r] ? 3 : p.delta[1][r] ? 2 : p.delta[0][r] ? 1 : 0;
    p.partsUsed = used > p.partsUsed ? used : p.partsUsed;
    p.anyUnwritten = p.anyUnwritten || p.unwritten.lo[r] || p.unwritten.hi[r];
  }
}

void Fill(UnitTables& t) {
  for (UChar32 c = 0; c <= 0xFFFF; ++c) {
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const char16_t up = surrogate ? static_cast<char16_t>(c) : OneUnit(u_toupper(c), c);
    const char16_t lo = surrogate ? static_cast<char16_t>(c) : OneUnit(u_tolower(c), c);
    t.mapped[kUp][c] = up;
    t.mapped[kLow][c] = lo;
    uint8_t f = 0;
    if (IcuLetter(c)) f |= kLetter;
    if (IcuLetter(up)) f |= kUpperIsLetter;
    if (IcuLetter(up) != IcuLetter(lo)) f |= kTitleChained;
    if (InToggleUpper(c)) f |= kToggleUpper;
    if (InToggleLower(c)) f |= kToggleLower;
    if (InSentenceBreak(c)) f |= kSentenceBreak;
    if (c == u' ' || c == u'!' || c == u'.' || c == u'?') f |= kSentenceBeforeSpace;
    t.flags[c] = f;
    t.packed[c] = uint64_t{up} | uint64_t{lo} << 16 | uint64_t{f} << 32;
    if (c < 256)
      t.toggle[c] = (f & kToggleUpper) ? lo : (f & kToggleLower) ? up : static_cast<char16_t>(c);
  }
  auto unchanged = [&](unsigned c) { return t.mapped[kUp][c] == c && t.mapped[kLow][c] == c; };
  const unsigned around[2] = {0x4E00, 0xAC00};
  for (int k = 0; k < 2; ++k) {
    unsigned first = around[k], last = around[k];
    while (first > 0 && unchanged(first - 1)) --first;
    while (last < 0xFFFF && unchanged(last + 1)) ++last;
    t.unchangedFirst[k] = static_cast<char16_t>(first);
    t.unchangedLast[k] = static_cast<char16_t>(last);
  }
  FillRows(t);
}

}  // namespace

const UnitTables& Tables() {
  // Static storage rather than the stack: the tables are about 1 MB.
  static const UnitTables& tables = []() -> const UnitTables& {
    static UnitTables t;
    Fill(t);
    return t;
  }();
  return tables;
}

}  // namespace vellumor::detail
