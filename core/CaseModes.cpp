#include "core/CaseModes.h"

#include <utility>

#include "core/CaseKernelSet.h"
#include "core/ExclusionPass.h"
#include "core/UnitTables.h"

namespace vellumor {

int LastCaseMode = -1;
// Overwritten by each ChangeCase and kept afterwards, so a view into it lasts only until the next
// call.
std::u16string WorkText;

using detail::Tables;
using detail::UnitTables;

bool IsLetterUnit(char16_t c) { return Tables().flags[c] & detail::kLetter; }
bool IsSentenceBreakChar(char16_t c) { return Tables().flags[c] & detail::kSentenceBreak; }
bool InToggleUpperSet(char16_t c) { return Tables().flags[c] & detail::kToggleUpper; }
bool InToggleLowerSet(char16_t c) { return Tables().flags[c] & detail::kToggleLower; }

void ConvertCase(int mode, std::u16string_view text, char16_t* dst) {
  detail::ConvertCaseWith(detail::ActiveCaseKernels(), mode, text, dst);
}

void ApplyCaseMode(int mode, std::u16string& text) { ConvertCase(mode, text, text.data()); }

void ToUpperInPlace(std::u16string& text) { ConvertCase(kUpperCase, text, text.data()); }
void ToLowerInPlace(std::u16string& text) { ConvertCase(kLowerCase, text, text.data()); }

// Drops trailing units up to U+0020, so "a \r\n" becomes "a" but a final U+00A0 stays. The result
// views the caller's storage.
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
    // Set only once clear() has succeeded, and not reset if a later step throws.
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
    // The inner handler has ended by here, so this rethrows the first error.
    throw;
  }
}

}  // namespace vellumor
