#pragma once

#include <cstdint>

namespace vellumor::detail {

// One entry per UTF-16 code unit, filled from ICU on first use. The
// conversions read these instead of calling ICU per unit: the tables are
// what lets a 10 MB text convert at close to memory speed.
enum UnitFlag : uint8_t {
  kLetter = 1,                 // general category Lu, Ll, Lt, Lm or Lo
  kUpperIsLetter = 2,          // the upper-case mapping of the unit is a letter
  kTitleChained = 4,           // its two mappings differ in being letters (only U+0345)
  kToggleUpper = 8,            // member of the set toggle case lowers
  kToggleLower = 16,           // member of the set toggle case raises
  kSentenceBreak = 32,         // a sentence case break: the next unit is raised
  kSentenceBeforeSpace = 128,  // " ", "!", ".", "?": a unit after it and a space is raised
};

enum : int { kUp = 0, kLow = 1 };

// Toggle case's changes (it changes nothing past U+00FF) in sixteen rows of
// sixteen units (row = unit >> 4), for a vector step that looks each unit's
// row up by byte shuffles. A unit's mapped unit minus itself is the sum of
// up to three signed one-byte deltas of its row, chosen by three masks, or
// the unit is unwritten (the step leaves its block to the per-unit table).
// A mask is two byte tables: bit c of lo (c < 8) or of hi (c >= 8) belongs
// to unit 16 * row + c.
struct RowMask {
  uint8_t lo[16];
  uint8_t hi[16];
};

struct RowPlanes {
  static constexpr int kParts = 3;
  int8_t delta[kParts][16];
  RowMask part[kParts];
  RowMask unwritten;
  uint8_t partsUsed;  // how many of the parts any row uses
  bool anyUnwritten;
};

struct UnitTables {
  char16_t mapped[2][65536];  // [kUp]: simple upper case, [kLow]: simple lower case
  uint8_t flags[65536];
  char16_t toggle[256];  // toggle case of U+0000-U+00FF; every unit above stays
  // Both mappings and the flags of a unit in one entry (kUp's mapping in bits
  // 0-15, kLow's in 16-31, the flags in 32-39), so that the modes that choose
  // between the mappings unit by unit take one look per unit. Its size is
  // not what a conversion keeps in cache: that is the lines of the units the
  // text holds, a few KB for text in a handful of alphabets.
  uint64_t packed[65536];
  // Two stretches that no mapping changes, one around the CJK ideographs
  // (U+4E00) and one around the Hangul syllables (U+AC00), first and last
  // unit: a block of them, with ASCII below "A", converts to itself in
  // every mode.
  char16_t unchangedFirst[2];
  char16_t unchangedLast[2];
  RowPlanes togglePlanes;
};

// Built once, thread-safely; never fails (no allocation).
const UnitTables& Tables();

}  // namespace vellumor::detail
