// Starting with the session on Windows: a value under the user's Run key,
// whose data starts the program file by its full path, hidden in the
// notification area. Whether the program starts with the session is whether
// that value exists. The XDG entry's functions of Autostart.h are the
// desktop's of Linux and have no part here.

#include <windows.h>

#include <string>

#include "platform/session/Autostart.h"

namespace vellumor {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring ValueName(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end())).wstring();
}

std::string SystemReason(LSTATUS status) {
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = text ? text : L"error " + std::to_wstring(status);
  if (text) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) reason.pop_back();
  const std::u8string utf8 = std::filesystem::path(reason).u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

bool AutostartEnabled(std::string_view name) {
  return ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, ValueName(name).c_str(), RRF_RT_REG_SZ, nullptr,
                        nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<std::string> SetAutostart(std::string_view name, const std::filesystem::path& program,
                                        bool enabled) {
  const std::wstring value = ValueName(name);
  if (!enabled) {
    const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, value.c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    return "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: " +
           SystemReason(status);
  }
  // The path in quotes: it may hold spaces ("C:\Program Files\...").
  const std::wstring command =
      L"\"" + std::filesystem::path(program).make_preferred().wstring() + L"\" --hidden";
  const LSTATUS status =
      ::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, value.c_str(), REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status == ERROR_SUCCESS) return std::nullopt;
  return "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: " +
         SystemReason(status);
}

}  // namespace vellumor
