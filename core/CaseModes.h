#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/TextEditor.h"

namespace vellumor {

// Mode codes are the Tag values of the five case buttons.
enum CaseModeCode : int {
  kSentenceCase = 0,
  kLowerCase = 1,
  kUpperCase = 2,
  kTitleCase = 3,
  kToggleCase = 4,
};

// Program-wide conversion state. LastCaseMode is -1 until the first
// conversion; WorkText keeps the last converted text, untrimmed.
extern int LastCaseMode;
extern std::u16string WorkText;

// Per-code-unit letter test (ICU-backed).
bool IsLetterUnit(char16_t c);

bool IsSentenceBreakChar(char16_t c);
bool InToggleUpperSet(char16_t c);
bool InToggleLowerSet(char16_t c);

// Whole-text mappings, in place and length-preserving.
void ToUpperInPlace(std::u16string& text);
void ToLowerInPlace(std::u16string& text);

// Converts text in place by mode (0..4). Unknown modes leave the text as is.
void ApplyCaseMode(int mode, std::u16string& text);

// The same conversion from src into dst[0, src.size()), in one pass. dst may
// be src.data() itself; any other overlap is not allowed.
void ConvertCase(int mode, std::u16string_view src, char16_t* dst);

// Removes every trailing code unit below U+0021.
std::u16string_view TrimRight(std::u16string_view text);

// The whole conversion of a case button click: steps 1-5 including the
// exclusion pass when the list is not empty. If anything fails the editor
// is left holding the text it had before, and the error is rethrown.
void ChangeCase(TextEditor& editor, int mode, std::span<const std::u16string> exclusions);

}  // namespace vellumor
