/*
 * Tells which user a process runs as by reading its access token, and compares two processes by
 * the SIDs found there. A failed token query ends as an empty buffer, which the callers turn into
 * an empty string or false.
 */
#include "platform/windows/WinUser.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <memory>
#include <vector>

namespace vellumor {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr) ::CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The token's user, copied out of it.
std::vector<unsigned char> TokenUser(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  const Handle token(raw);
  // Called without a buffer, the query fails but leaves the size it needs, which covers the SID as
  // well as the TOKEN_USER in front of it.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), ::TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> user(size);
  if (!::GetTokenInformation(token.get(), ::TokenUser, user.data(), size, &size)) return {};
  return user;
}

// The SID lies in the same buffer, so user must not be empty and must outlive the returned
// pointer.
PSID SidOf(std::vector<unsigned char>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

}  // namespace

std::wstring CurrentUserSid() {
  std::vector<unsigned char> user = TokenUser(::GetCurrentProcess());
  if (user.empty()) return {};
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(SidOf(user), &text)) return {};
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

bool ProcessOfCurrentUser(unsigned long processId) {
  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return false;
  std::vector<unsigned char> theirs = TokenUser(process.get());
  std::vector<unsigned char> ours = TokenUser(::GetCurrentProcess());
  return !theirs.empty() && !ours.empty() && ::EqualSid(SidOf(theirs), SidOf(ours));
}

}  // namespace vellumor
