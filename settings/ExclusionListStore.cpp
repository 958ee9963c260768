/*
 * Stores a list of texts as the index of its last item plus numbered entries, and reads it back.
 */
#include "settings/ExclusionListStore.h"

namespace vellumor {

std::string ExclusionItemName(int index) { return "Item" + std::to_string(index); }

std::vector<std::u16string> LoadExclusionItems(const FormStorage& storage) {
  std::vector<std::u16string> items;
  const int last = storage.ReadInteger("ExclusionCount", -1);
  if (last < 0) return items;
  // The limit is tested before adding 1, so 2147483647 cannot overflow; a stored 4 gives five
  // items.
  const int count = last >= kMaxExclusionItems ? kMaxExclusionItems : last + 1;
  items.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) items.push_back(storage.ReadString(ExclusionItemName(i), u""));
  return items;
}

void SaveExclusionItems(FormStorage& storage, std::span<const std::u16string> items) {
  // The cast comes before the subtraction, so an empty list gives -1.
  storage.WriteInteger("ExclusionCount", static_cast<int>(items.size()) - 1);
  for (size_t i = 0; i < items.size(); ++i) {
    storage.WriteString(ExclusionItemName(static_cast<int>(i)), items[i]);
  }
}

}  // namespace vellumor
