/*
 * Loads and saves one shortcut text per mode, both through the same name builder so they address
 * the same elements.
 */
#include "settings/GlobalShortcutStore.h"

namespace vellumor {

std::string GlobalShortcutName(int mode) { return "GlobalShortcut" + std::to_string(mode); }

GlobalShortcutTexts LoadGlobalShortcutTexts(const FormStorage& storage) {
  GlobalShortcutTexts texts;
  for (int mode = 0; mode < kGlobalShortcutValues; ++mode) {
    const std::string name = GlobalShortcutName(mode);
    // ReadString alone would give "" for an absent element too, hiding that it needs a default.
    if (storage.ValueExists(name)) texts[mode] = storage.ReadString(name, u"");
  }
  return texts;
}

void SaveGlobalShortcutTexts(FormStorage& storage,
                             const std::array<std::u16string, kGlobalShortcutValues>& texts) {
  // Skipping an empty text would leave the old key stored.
  for (int mode = 0; mode < kGlobalShortcutValues; ++mode)
    storage.WriteString(GlobalShortcutName(mode), texts[mode]);
}

}  // namespace vellumor
