#pragma once

// The exclusion list's values in the settings document.
//
//   ExclusionCount  index of the last item (items - 1), -1 for an empty list
//   Item0, Item1 .. the texts, in list order
//
// The main window's LoadExclusionList appends LoadExclusionItems(storage) to
// the dialog's list; its SaveExclusionList (the close handler) calls
// SaveExclusionItems(storage, items). Call them qualified (vellumor::...)
// from inside members of those names.

#include <span>
#include <string>
#include <vector>

#include "settings/FormStorage.h"

namespace vellumor {

// A damaged or hand-edited ExclusionCount such as 2147483647 must neither
// hang the start nor exhaust memory: no more items than this are loaded.
inline constexpr int kMaxExclusionItems = 100000;

// The name of item i: "Item" and i in decimal ("Item0" .. "Item10" ..).
std::string ExclusionItemName(int index);

// Items 0 to ExclusionCount, both included and at most kMaxExclusionItems;
// a missing item reads as an empty text. Nothing is filtered: empty texts and
// repeats come back as stored. A count that is not an integer, or below 0,
// gives no item.
std::vector<std::u16string> LoadExclusionItems(const FormStorage& storage);

// ExclusionCount := items - 1, then Item0.. in order. Items beyond the new
// count stay in the document (nothing is ever deleted) and are not loaded.
void SaveExclusionItems(FormStorage& storage, std::span<const std::u16string> items);

}  // namespace vellumor
