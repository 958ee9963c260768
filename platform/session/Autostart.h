#pragma once

// The XDG autostart entry that starts the program with the desktop session:
// $XDG_CONFIG_HOME/autostart/NAME.desktop (~/.config/autostart/ when
// XDG_CONFIG_HOME is unset or not absolute), whose Exec starts the program
// file by its absolute path, hidden in the notification area. Whether the
// program starts with the session is whether that file exists.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumor {

// name: the desktop entry's name without ".desktop" (the application's id).
std::filesystem::path AutostartEntryFile(std::string_view name);

// The entry's text for the program file `program`.
std::string AutostartEntryText(const std::filesystem::path& program);

// One argument of an Exec key in the form desktop entries give it:
// in double quotes, '"', '`', '$' and '\' escaped within them, '%' doubled,
// and the value's own escaping of '\' applied on top.
std::string ExecArgument(std::string_view argument);

bool AutostartEnabled(std::string_view name);

// Writes the entry (replacing the file at once, the folder made when
// missing) or removes it. The system's reason when that fails.
std::optional<std::string> SetAutostart(std::string_view name, const std::filesystem::path& program,
                                        bool enabled);

}  // namespace vellumor
