// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <winioctl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <system_error>
#include <utility>
#include <vector>

#include "settings/FileSystem.h"

namespace vellumor::files {

namespace {

// The errno twins the callers look for; the rest keep their Win32 code,
// whose own text says more than a near errno would.
int FromWin32(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return -static_cast<int>(code);
  }
}

int LastError() { return FromWin32(::GetLastError()); }

std::string Narrow(const wchar_t* text, int length) {
  if (length == 0) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::string SystemReason(int error) {
  if (error >= 0) return std::generic_category().message(error);
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(-error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length > 0 ? Narrow(text, static_cast<int>(length)) : std::string();
  if (text) ::LocalFree(text);
  // The messages are sentences; ours put them inside one.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) return "system error " + std::to_string(-error);
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && reason[1] >= 'a') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

std::string Utf8(const std::filesystem::path& path) {
  std::filesystem::path preferred = path;
  preferred.make_preferred();
  const std::wstring& wide = preferred.native();
  return Narrow(wide.c_str(), static_cast<int>(wide.size()));
}

std::filesystem::path FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return std::filesystem::path(std::move(wide));
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Raw(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// The SIDs a file's owner is judged against, looked up once.
struct Sids {
  std::vector<BYTE> user;   // the token's user
  std::vector<BYTE> owner;  // whom the token makes owner of new files
  std::vector<BYTE> administrators;
  std::vector<BYTE> system;
  std::vector<BYTE> creatorOwner;
};

std::vector<BYTE> CopyOf(PSID sid) {
  if (sid == nullptr || !::IsValidSid(sid)) return {};
  std::vector<BYTE> copy(::GetLengthSid(sid));
  ::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

std::vector<BYTE> TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
  if (kind == TokenUser) return CopyOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  return CopyOf(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner);
}

std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

const Sids& Ours() {
  static const Sids sids = [] {
    Sids made;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      made.user = TokenSid(token, TokenUser);
      made.owner = TokenSid(token, TokenOwner);
      ::CloseHandle(token);
    }
    made.administrators = WellKnown(WinBuiltinAdministratorsSid);
    made.system = WellKnown(WinLocalSystemSid);
    made.creatorOwner = WellKnown(WinCreatorOwnerSid);
    return made;
  }();
  return sids;
}

bool Is(PSID sid, const std::vector<BYTE>& known) {
  return !known.empty() && ::EqualSid(sid, const_cast<BYTE*>(known.data()));
}

// An entry that lets anyone but the owner, the administrators or the system
// write the file or change who may.
bool OthersMayWrite(PACL dacl, PSID owner) {
  // No access list at all lets everyone in.
  if (dacl == nullptr) return true;
  constexpr ACCESS_MASK kWrite =
      FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
  const Sids& sids = Ours();
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kWrite) == 0) continue;
    PSID sid = &allowed->SidStart;
    if ((owner && ::EqualSid(sid, owner)) || Is(sid, sids.user) || Is(sid, sids.administrators) ||
        Is(sid, sids.system) || Is(sid, sids.creatorOwner)) {
      continue;
    }
    return true;
  }
  return false;
}

int OwnerOf(HANDLE handle, Status& status) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, nullptr, &dacl, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    // Not told (a share that keeps its access lists to itself): the file
    // can still be read and written, but is trusted with nothing.
    status.othersMayWrite = true;
    return 0;
  }
  const Sids& sids = Ours();
  if (owner == nullptr) {
    // A file system that keeps no owners (FAT on a stick): nobody's file
    // but the one using it, and no one to keep out.
    status.ownedByUser = true;
  } else {
    status.ownedByUser = Is(owner, sids.user) || Is(owner, sids.owner);
    status.ownedBySystem = Is(owner, sids.administrators) || Is(owner, sids.system);
    status.othersMayWrite = OthersMayWrite(dacl, owner);
  }
  ::LocalFree(descriptor);
  return 0;
}

// Symbolic links and junctions; other reparse points (a cloud file's
// placeholder, deduplicated data) are the files they stand for.
bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

int StatusOf(HANDLE handle, Status& status) {
  status = Status();
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    status.kind = Kind::Other;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return LastError();
  status.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
  status.attributes = info.dwFileAttributes;
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.kind = folder ? Kind::Folder : Kind::Regular;
  status.mode = folder ? 0700 : (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Not told which kind: taken for a link, which is looked at more closely.
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        IsLinkTag(tag.ReparseTag)) {
      status.kind = Kind::Link;
    }
  }
  return OwnerOf(handle, status);
}

// Opens the name itself: a link is opened as the link, never followed.
HANDLE OpenName(const std::filesystem::path& path, DWORD access, DWORD disposition,
                DWORD attributes, int& error) {
  const HANDLE handle = ::CreateFileW(
      path.c_str(), access, kShareAll, nullptr, disposition,
      attributes | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  error = handle == INVALID_HANDLE_VALUE ? LastError() : 0;
  return handle;
}

}  // namespace

int LinkStatus(const std::filesystem::path& path, Status& status) {
  int error = 0;
  const HANDLE handle =
      OpenName(path, FILE_READ_ATTRIBUTES | READ_CONTROL, OPEN_EXISTING, 0, error);
  if (handle == INVALID_HANDLE_VALUE) return error;
  error = StatusOf(handle, status);
  ::CloseHandle(handle);
  return error;
}

namespace {

// The layout FSCTL_GET_REPARSE_POINT fills in for the two kinds of link
// (REPARSE_DATA_BUFFER, which the user-mode headers leave out).
struct ReparseData {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
  // A symbolic link has a flags word here, a junction has not.
  union {
    struct {
      ULONG flags;
      WCHAR path[1];
    } symbolicLink;
    struct {
      WCHAR path[1];
    } mountPoint;
  };
};

constexpr ULONG kSymlinkRelative = 1;  // SYMLINK_FLAG_RELATIVE

// A target as NT writes it ("\??\C:\x") in the form the Win32 calls take.
std::wstring Win32Form(std::wstring target) {
  if (target.rfind(L"\\??\\UNC\\", 0) == 0) return L"\\\\" + target.substr(8);
  if (target.rfind(L"\\??\\", 0) == 0) return target.substr(4);
  return target;
}

}  // namespace

int ReadLink(const std::filesystem::path& path, std::filesystem::path& target) {
  int error = 0;
  const HANDLE handle = OpenName(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, error);
  if (handle == INVALID_HANDLE_VALUE) return error;
  std::vector<BYTE> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  const bool read = ::DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), &got, nullptr);
  error = read ? 0 : LastError();
  ::CloseHandle(handle);
  if (!read) return error;
  const auto* data = reinterpret_cast<const ReparseData*>(buffer.data());
  const WCHAR* names = nullptr;
  if (data->tag == IO_REPARSE_TAG_SYMLINK) {
    names = data->symbolicLink.path;
  } else if (data->tag == IO_REPARSE_TAG_MOUNT_POINT) {
    names = data->mountPoint.path;
  } else {
    return EINVAL;
  }
  const size_t end = reinterpret_cast<const BYTE*>(names) - buffer.data() + data->substituteOffset +
                     data->substituteLength;
  if (end > got) return EINVAL;
  std::wstring substitute(names + data->substituteOffset / sizeof(WCHAR),
                          data->substituteLength / sizeof(WCHAR));
  const bool relative =
      data->tag == IO_REPARSE_TAG_SYMLINK && (data->symbolicLink.flags & kSymlinkRelative);
  target = relative ? std::filesystem::path(std::move(substitute))
                    : std::filesystem::path(Win32Form(std::move(substitute)));
  return 0;
}

File::~File() {
  if (IsOpen()) ::CloseHandle(Handle(handle_));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::CloseHandle(Handle(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

namespace {

// A link where a file was asked for is refused as O_NOFOLLOW refuses it.
File Checked(HANDLE handle, int& error, bool folder) {
  if (handle == INVALID_HANDLE_VALUE) return {};
  Status status;
  error = StatusOf(handle, status);
  if (error == 0 && status.kind == Kind::Link) error = ELOOP;
  if (error == 0 && folder && status.kind != Kind::Folder) error = ENOTDIR;
  if (error != 0) {
    ::CloseHandle(handle);
    return {};
  }
  return File(Raw(handle));
}

}  // namespace

File File::Open(const std::filesystem::path& path, Access access, int& error) {
  const DWORD rights =
      GENERIC_READ | READ_CONTROL | (access == Access::ReadWrite ? GENERIC_WRITE : 0);
  return Checked(OpenName(path, rights, OPEN_EXISTING, 0, error), error, false);
}

File File::Create(const std::filesystem::path& path, Mode mode, int& error) {
  const DWORD attributes = (mode & 0222) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  const HANDLE handle =
      OpenName(path, GENERIC_READ | GENERIC_WRITE | READ_CONTROL, CREATE_NEW, attributes, error);
  return handle == INVALID_HANDLE_VALUE ? File() : File(Raw(handle));
}

File File::OpenFolder(const std::filesystem::path& path, int& error) {
  return Checked(OpenName(path, FILE_READ_ATTRIBUTES | READ_CONTROL, OPEN_EXISTING, 0, error),
                 error, true);
}

int File::GetStatus(Status& status) const { return StatusOf(Handle(handle_), status); }

int File::Read(char* buffer, size_t size, size_t& got) {
  DWORD read = 0;
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(Handle(handle_), buffer, ask, &read, nullptr)) {
    if (::GetLastError() != ERROR_BROKEN_PIPE) return LastError();
    read = 0;
  }
  got = read;
  return 0;
}

int File::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(Handle(handle_), bytes.data(), ask, &written, nullptr)) return LastError();
    bytes.remove_prefix(written);
  }
  return 0;
}

int File::Truncate() {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(Handle(handle_), start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(Handle(handle_))) {
    return LastError();
  }
  return 0;
}

int File::Sync() { return ::FlushFileBuffers(Handle(handle_)) ? 0 : LastError(); }

void File::CarryOver(const Status& old) {
  // Hidden, system, archive, not indexed: what Explorer shows of the file.
  // The access list is the folder's, as the old file's was unless someone
  // changed it by hand.
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(Handle(handle_), FileBasicInfo, &info, sizeof info)) return;
  constexpr DWORD kCarried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                             FILE_ATTRIBUTE_READONLY;
  info.FileAttributes = (info.FileAttributes & ~kCarried) | (old.attributes & kCarried);
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  ::SetFileInformationByHandle(Handle(handle_), FileBasicInfo, &info, sizeof info);
}

int File::ChangeMode(Mode) {
  // What others may do with a folder is its access list's, left as it is.
  return 0;
}

int File::Close() {
  const HANDLE handle = Handle(std::exchange(handle_, kClosed));
  return ::CloseHandle(handle) ? 0 : LastError();
}

namespace {

bool Transient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

RetryWait& RetryWaitSetting() {
  static RetryWait wait;
  return wait;
}

// A virus scanner or an indexer holds a file it saw change for moments: the
// attempt is made again for a bounded while, under a second in all.
template <typename Attempt>
DWORD WithRetries(Attempt attempt) {
  static constexpr int kWaitsMs[] = {5, 10, 20, 40, 80, 160, 250, 250};
  DWORD error = attempt();
  for (int wait : kWaitsMs) {
    if (!Transient(error)) break;
    if (const RetryWait& waitHere = RetryWaitSetting()) {
      waitHere(wait);
    } else {
      ::Sleep(static_cast<DWORD>(wait));
    }
    error = attempt();
  }
  return error;
}

}  // namespace

int MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  // As rename refuses it, and no wait makes it go.
  const DWORD target = ::GetFileAttributesW(to.c_str());
  if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) &&
      !(target & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return EISDIR;
  }
  // A file marked read-only is replaced as rename replaces one: its folder
  // decides. The mark comes back on the new file through CarryOver, or on
  // the old one when the move fails.
  const bool marked = target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_READONLY) &&
                      ::SetFileAttributesW(to.c_str(), target & ~DWORD{FILE_ATTRIBUTE_READONLY});
  // Not ReplaceFileW: refused (the file held open), Wine's leaves a backup
  // of its own beside the file at each attempt. CarryOver gave the new file
  // the old one's attributes.
  const DWORD error = WithRetries([&]() -> DWORD {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ERROR_SUCCESS;
    }
    return ::GetLastError();
  });
  if (error != ERROR_SUCCESS && marked) ::SetFileAttributesW(to.c_str(), target);
  return FromWin32(error);
}

void SetRetryWait(const RetryWait& wait) { RetryWaitSetting() = wait; }

int RemoveFile(const std::filesystem::path& path) {
  if (::DeleteFileW(path.c_str())) return 0;
  const int error = LastError();
  // As unlink, whatever the file's own mark: the folder decides.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (error != EACCES || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_READONLY) || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return error;
  }
  if (::DeleteFileW(path.c_str())) return 0;
  const int again = LastError();
  ::SetFileAttributesW(path.c_str(), attributes);
  return again;
}

int SyncFolder(const std::filesystem::path&) {
  // Moves write through (MOVEFILE_WRITE_THROUGH); NTFS keeps its folders
  // by its journal.
  return 0;
}

int MakeFolder(const std::filesystem::path& folder, Mode) {
  // The new folder takes its parent's access list: the user's own under the
  // profile.
  return ::CreateDirectoryW(folder.c_str(), nullptr) ? 0 : LastError();
}

int ChangeMode(const std::filesystem::path& path, Mode mode) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  const DWORD wanted = (mode & 0222) != 0 ? attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}
                                          : attributes | FILE_ATTRIBUTE_READONLY;
  if (wanted == attributes) return 0;
  return ::SetFileAttributesW(path.c_str(), wanted) ? 0 : LastError();
}

bool MayWrite(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_DATA, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Held by another program for now, but ours to write.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
  }
  ::CloseHandle(handle);
  return true;
}

bool FolderTakesFiles(const std::filesystem::path& folder) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::filesystem::path probe =
        folder / (L".vellumor-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                  std::to_wstring(counter++) + L".probe");
    const HANDLE handle = ::CreateFileW(
        probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

long CurrentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

bool ProcessIsGone(long pid) {
  if (pid <= 0) return false;
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Access denied: it lives, as someone else's.
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool gone = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return gone;
}

std::vector<std::filesystem::path> SystemProgramFolders() {
  std::vector<std::filesystem::path> folders;
  for (KnownFolder known : {KnownFolder::ProgramFiles, KnownFolder::ProgramFilesX86}) {
    std::optional<std::filesystem::path> folder = KnownFolderPath(known);
    if (!folder || folder->empty()) continue;
    if (std::find(folders.begin(), folders.end(), *folder) == folders.end()) {
      folders.push_back(*folder);
    }
  }
  return folders;
}

namespace {

std::vector<std::wstring> Parts(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) full = path;
  full = full.lexically_normal();
  full.make_preferred();
  std::vector<std::wstring> parts;
  for (const std::filesystem::path& part : full) {
    if (!part.empty() && part.native() != L"\\") parts.push_back(part.native());
  }
  return parts;
}

}  // namespace

bool InstalledInto(const std::filesystem::path& programFolder,
                   const std::filesystem::path& installFolder) {
  const std::vector<std::wstring> program = Parts(programFolder);
  const std::vector<std::wstring> install = Parts(installFolder);
  if (install.empty() || program.size() < install.size()) return false;
  for (size_t i = 0; i < install.size(); ++i) {
    if (::CompareStringOrdinal(program[i].c_str(), static_cast<int>(program[i].size()),
                               install[i].c_str(), static_cast<int>(install[i].size()),
                               TRUE) != CSTR_EQUAL) {
      return false;
    }
  }
  return true;
}

namespace {

std::filesystem::path KnownOrEnvironment(KnownFolder known, const EnvironmentLookup& environment,
                                         const char* name) {
  if (std::optional<std::filesystem::path> folder = KnownFolderPath(known); folder) return *folder;
  if (const auto value = environment(name); value && !value->empty()) {
    std::filesystem::path path = FromUtf8(*value);
    if (path.is_absolute()) return path;
  }
  return {};
}

KnownFolderLookup& KnownFolderSetting() {
  static KnownFolderLookup lookup;
  return lookup;
}

}  // namespace

std::optional<std::string> EnvironmentVariable(const char* name) {
  const std::wstring wide = FromUtf8(name).native();
  const wchar_t* value = ::_wgetenv(wide.c_str());
  if (value == nullptr) return std::nullopt;
  return Narrow(value, static_cast<int>(std::wcslen(value)));
}

std::filesystem::path UserConfigBase(const EnvironmentLookup& environment) {
  return KnownOrEnvironment(KnownFolder::RoamingAppData, environment, "APPDATA");
}

std::filesystem::path UserStateBase(const EnvironmentLookup& environment) {
  return KnownOrEnvironment(KnownFolder::LocalAppData, environment, "LOCALAPPDATA");
}

void SetKnownFolderLookup(KnownFolderLookup lookup) { KnownFolderSetting() = std::move(lookup); }

std::optional<std::filesystem::path> KnownFolderPath(KnownFolder folder) {
  if (const KnownFolderLookup& lookup = KnownFolderSetting()) return lookup(folder);
  const KNOWNFOLDERID* id = &FOLDERID_RoamingAppData;
  switch (folder) {
    case KnownFolder::ProgramFiles:
      id = &FOLDERID_ProgramFiles;
      break;
    case KnownFolder::ProgramFilesX86:
      id = &FOLDERID_ProgramFilesX86;
      break;
    case KnownFolder::RoamingAppData:
      id = &FOLDERID_RoamingAppData;
      break;
    case KnownFolder::LocalAppData:
      id = &FOLDERID_LocalAppData;
      break;
  }
  wchar_t* path = nullptr;
  std::optional<std::filesystem::path> found;
  if (SUCCEEDED(::SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &path)) && path) {
    found = std::filesystem::path(path);
  }
  ::CoTaskMemFree(path);
  return found;
}

}  // namespace vellumor::files
