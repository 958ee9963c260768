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

// The BMP in rows of sixteen units (row = unit >> 4), for vector steps that
// look up a block's units in sixteen consecutive rows at once, one byte per
// row and table (a byte shuffle). A mask is two byte tables: bit c of lo
// (c < 8) or of hi (c >= 8) belongs to unit 16 * row + c.
struct RowMask {
  uint8_t lo[4096 + 16];  // 16 beyond the last row: a window may start there
  uint8_t hi[4096 + 16];
};

// One mapping in rows: a unit's mapped unit minus itself is the sum of up
// to three signed one-byte deltas of its row, chosen by three masks, or the
// unit is unwritten (a vector step leaves its block to the tables).
struct RowPlanes {
  static constexpr int kParts = 3;
  int8_t delta[kParts][4096 + 16];
  RowMask part[kParts];
  RowMask unwritten;
  // For the sixteen rows from here: how many parts they use, and whether
  // any unit in them is unwritten, so that a step reads no more.
  uint8_t partsFrom[4096];
  bool unwrittenFrom[4096];
};

struct UnitTables {
  char16_t mapped[2][65536];  // [kUp]: simple upper case, [kLow]: simple lower case
  uint8_t flags[65536];
  char16_t toggle[256];  // toggle case of U+0000-U+00FF; every unit above stays
  // Both mappings and the flags of a unit in one entry (kUp's mapping in bits
  // 0-15, kLow's in 16-31, the flags in 32-39), so that the modes that choose
  // between the mappings unit by unit take one look per unit.
  uint64_t packed[65536];
  // Two stretches that no mapping changes, one around the CJK ideographs
  // (U+4E00) and one around the Hangul syllables (U+AC00), first and last
  // unit: a block of them, with ASCII below "A", converts to itself in
  // every mode.
  char16_t unchangedFirst[2];
  char16_t unchangedLast[2];
  // Toggle case in rows (it changes nothing past row 15, U+00FF), and the
  // kUpperIsLetter flags in rows.
  RowPlanes togglePlanes;
  RowMask upperIsLetter;
};

// Built once, thread-safely; never fails (no allocation).
const UnitTables& Tables();

}  // namespace vellumor::detail
