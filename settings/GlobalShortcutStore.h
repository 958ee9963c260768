#pragma once

// The global shortcuts' values in the settings document, one per case mode:
//
//   GlobalShortcut0 .. GlobalShortcut4   the key as text ("Ctrl+Alt+1"), or
//                                        empty for a mode without a key
//
// A file from before the shortcuts lacks them; each absent value reads as
// nothing, and the caller gives that mode its default key.

#include <array>
#include <optional>
#include <string>

#include "settings/FormStorage.h"

namespace vellumor {

inline constexpr int kGlobalShortcutValues = 5;
using GlobalShortcutTexts = std::array<std::optional<std::u16string>, kGlobalShortcutValues>;

// "GlobalShortcut" and the mode in decimal.
std::string GlobalShortcutName(int mode);

GlobalShortcutTexts LoadGlobalShortcutTexts(const FormStorage& storage);
// Every mode is written, one without a key as an empty text.
void SaveGlobalShortcutTexts(FormStorage& storage,
                             const std::array<std::u16string, kGlobalShortcutValues>& texts);

}  // namespace vellumor
