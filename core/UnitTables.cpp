#include "core/UnitTables.h"

#include <unicode/uchar.h>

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
}

}  // namespace

const UnitTables& Tables() {
  // Static storage rather than the stack: the tables are 832 KB.
  static const UnitTables& tables = []() -> const UnitTables& {
    static UnitTables t;
    Fill(t);
    return t;
  }();
  return tables;
}

}  // namespace vellumor::detail
