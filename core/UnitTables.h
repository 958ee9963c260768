#pragma once

#include <cstdint>

namespace vellumor::detail {

// One entry per UTF-16 code unit, filled from ICU on first use. The
// conversions read these instead of calling ICU per unit: the tables are
// what lets a 10 MB text convert at close to memory speed.
enum UnitFlag : uint8_t {
  kLetter = 1,            // general category Lu, Ll, Lt, Lm or Lo
  kUpperIsLetter = 2,     // the upper-case mapping of the unit is a letter
  kLowerIsLetter = 4,     // the lower-case mapping of the unit is a letter
  kToggleUpper = 8,       // member of the set toggle case lowers
  kToggleLower = 16,      // member of the set toggle case raises
  kSentenceBreak = 32,    // a sentence case break: the next unit is raised
  kExclusionDelim = 64,   // a word boundary of the exclusion pass
};

struct UnitTables {
  char16_t upper[65536];
  char16_t lower[65536];
  uint8_t flags[65536];
};

// Built once, thread-safely; never fails (no allocation).
const UnitTables& Tables();

}  // namespace vellumor::detail
