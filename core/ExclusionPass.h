#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/TextEditor.h"

namespace vellumor {

// LF, CR, U+0015, space, "!", "." and "?": the word boundaries of the pass.
bool IsExclusionDelimiter(char16_t c);

// Target of the exclusion pass for a source text (untrimmed): every whole-word
// occurrence of an item, matched case-insensitively, is replaced by the item's
// lower-case form. This is the item-by-item TStringy algorithm; it is the
// reference the fast pass is tested against.
std::u16string ExclusionTargetReference(std::u16string_view source,
                                        std::span<const std::u16string> items);

// Same result as the reference for every text and list, in one scan of the
// text whose cost does not grow with the length of the list.
std::u16string ExclusionTarget(std::u16string_view source, std::span<const std::u16string> items);

// The fast pass in place: text becomes ExclusionTarget(text, items). The
// tables built from the list are kept, per thread, until a call with a list
// that differs from it.
void ApplyExclusions(std::u16string& text, std::span<const std::u16string> items);

// Reads the editor, applies the pass and sets TrimRight(target) as its text.
void RunExclusionPass(TextEditor& editor, std::span<const std::u16string> items);

}  // namespace vellumor
