#include "platform/windows/WinProcess.h"

#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace vellumor {
namespace {

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();
  return utf8;
}

// A handle the starting program gave us: a file, a pipe, a console of its
// own. A GUI program started from a console gets none.
bool Given(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The C runtime's stream and its descriptor (0, 1, 2), which the filter
// writes to, both onto the console.
void ToConsole(FILE* stream, int descriptor, const char* device, const char* mode) {
  if (std::freopen(device, mode, stream) == nullptr) return;
  if (::_fileno(stream) != descriptor) ::_dup2(::_fileno(stream), descriptor);
  std::setvbuf(stream, nullptr, descriptor == 2 ? _IONBF : _IOLBF, BUFSIZ);
}

}  // namespace

std::vector<std::string> Utf8Arguments() {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

std::filesystem::path ProgramFile() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (got == 0) return {};
    if (got < name.size()) {
      name.resize(got);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

void UseParentConsole() {
  const bool in = Given(STD_INPUT_HANDLE), out = Given(STD_OUTPUT_HANDLE),
             err = Given(STD_ERROR_HANDLE);
  if (in && out && err) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!in) ToConsole(stdin, 0, "CONIN$", "r");
  if (!out) ToConsole(stdout, 1, "CONOUT$", "w");
  if (!err) ToConsole(stderr, 2, "CONOUT$", "w");
}

bool WriteHitClosedPipe() {
  const DWORD error = ::GetLastError();
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA;
}

}  // namespace vellumor
