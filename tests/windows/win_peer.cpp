// Another Windows program beside the Windows program under test (in Wine):
// at the clipboard, and reading what the program left in the registry.
//   win_peer put TEXT   puts TEXT (UTF-8 on the command line) on the
//                            clipboard as CF_UNICODETEXT and ends
//   win_peer serve TEXT owns the clipboard with TEXT rendered late: it
//                            ends once a program has asked for the text and
//                            got it, which tells that the program read it
//   win_peer get        writes the clipboard's CF_UNICODETEXT as UTF-8
//                            to standard output; status 1 when there is none
//   win_peer run NAME   writes the user's Run value NAME (what starts
//                            with the session) as UTF-8; status 1 when none
// The clipboard may be open in another program for a moment: both try again
// for a while.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool OpenWithPatience() {
  for (int i = 0; i < 200; ++i) {
    if (::OpenClipboard(nullptr)) return true;
    ::Sleep(10);
  }
  return false;
}

HGLOBAL Block(const wchar_t* text) {
  const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return nullptr;
  std::memcpy(::GlobalLock(block), text, bytes);
  ::GlobalUnlock(block);
  return block;
}

int Put(const wchar_t* text) {
  HGLOBAL block = Block(text);
  if (block == nullptr || !OpenWithPatience()) return 2;
  ::EmptyClipboard();
  const bool put = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  ::CloseClipboard();
  return put ? 0 : 2;
}

const wchar_t* g_served = nullptr;

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_RENDERFORMAT && wParam == CF_UNICODETEXT) {
    // Inside the reader's GetClipboardData: the clipboard is open already.
    ::SetClipboardData(CF_UNICODETEXT, Block(g_served));
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

int Serve(const wchar_t* text) {
  g_served = text;
  WNDCLASSW owner{};
  owner.lpfnWndProc = OwnerProc;
  owner.hInstance = ::GetModuleHandleW(nullptr);
  owner.lpszClassName = L"win_peer";
  ::RegisterClassW(&owner);
  HWND window = ::CreateWindowW(owner.lpszClassName, L"win_peer", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, owner.hInstance, nullptr);
  if (window == nullptr) return 2;
  for (int i = 0; !::OpenClipboard(window); ++i) {
    if (i == 200) return 2;
    ::Sleep(10);
  }
  ::EmptyClipboard();
  // The data comes when asked for.
  ::SetClipboardData(CF_UNICODETEXT, nullptr);
  ::CloseClipboard();
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}

void WriteUtf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, std::strlen(utf8.c_str()), stdout);
}

int RunValue(const wchar_t* name) {
  wchar_t data[4096];
  DWORD size = sizeof data;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", name,
                     RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
    return 1;
  }
  WriteUtf8(data);
  return 0;
}

int Get() {
  if (!OpenWithPatience()) return 2;
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  const auto* text = data ? static_cast<const wchar_t*>(::GlobalLock(data)) : nullptr;
  if (text == nullptr) {
    ::CloseClipboard();
    return 1;
  }
  WriteUtf8(text);
  ::GlobalUnlock(data);
  ::CloseClipboard();
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  if (argc == 3 && std::wcscmp(argv[1], L"put") == 0) return Put(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"serve") == 0) return Serve(argv[2]);
  if (argc == 2 && std::wcscmp(argv[1], L"get") == 0) return Get();
  if (argc == 3 && std::wcscmp(argv[1], L"run") == 0) return RunValue(argv[2]);
  std::fputs("usage: win_peer put TEXT | serve TEXT | get | run NAME\n", stderr);
  return 2;
}
