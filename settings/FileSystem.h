#pragma once

// What the settings ask of the system's files, folders and processes, in the
// few shapes they need, so that the rules built on top (never through a link
// someone else planted, replace whole or not at all, journal before writing
// in place) read the same everywhere. FileSystemPosix.cpp and
// FileSystemWin32.cpp answer it; CMake builds the one for the target.
//
// Errors are errno numbers (ENOENT, EACCES, EEXIST, ELOOP, ...), 0 for none.
// On Windows a system error with an errno twin is given as that; any other is
// kept as its Win32 code negated, and SystemReason reads both.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

namespace files {

// The system's text for an error, as the error box shows it.
std::string SystemReason(int error);

// A path as UTF-8 with the system's own separators (backslashes on
// Windows), for messages, journals and hashes; and back.
std::string Utf8(const std::filesystem::path& path);
std::filesystem::path FromUtf8(std::string_view text);

// Permission bits as POSIX has them. On Windows a file reads as 0666, or
// 0444 when marked read-only, and a folder as 0700: who else may use it is
// its access list's business.
using Mode = unsigned;

enum class Kind { Regular, Folder, Link, Other };

struct Status {
  Kind kind = Kind::Other;
  long long size = 0;
  Mode mode = 0;
  // The user running the program: the effective uid; on Windows the token's
  // user, or the owner it gives new files (Administrators when elevated).
  bool ownedByUser = false;
  // root; on Windows Administrators or LocalSystem.
  bool ownedBySystem = false;
  // Group or others have write permission; on Windows an entry of the
  // access list lets someone but the owner, Administrators or SYSTEM write.
  bool othersMayWrite = false;
  // To carry over to a replacement: the owner on POSIX, the attributes
  // (hidden, archive, ...) on Windows.
  long long uid = -1;
  long long gid = -1;
  unsigned long attributes = 0;
};

// The name itself, a link not followed (lstat). Kind::Link is a symbolic
// link; on Windows any reparse point (a symbolic link or a junction).
int LinkStatus(const std::filesystem::path& path, Status& status);

// What the link at path points at, as written in it (possibly relative).
int ReadLink(const std::filesystem::path& path, std::filesystem::path& target);

// An open file. Opening never blocks (a FIFO), never follows a link at the
// name itself (ELOOP) and never lets the handle reach a child process.
class File {
 public:
  enum class Access { Read, ReadWrite };

  File() = default;
  // Takes over a descriptor, or a HANDLE on Windows.
  explicit File(std::intptr_t handle) : handle_(handle) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static File Open(const std::filesystem::path& path, Access access, int& error);
  // Creates path, which must not exist under any kind (O_EXCL), with mode
  // (the umask applied on POSIX; on Windows read-only without write bits).
  static File Create(const std::filesystem::path& path, Mode mode, int& error);
  // A folder, not through a link, to look at and tighten.
  static File OpenFolder(const std::filesystem::path& path, int& error);

  bool IsOpen() const { return handle_ != kClosed; }

  int GetStatus(Status& status) const;
  // Reads up to size bytes; got is 0 at the end. EINTR is retried.
  int Read(char* buffer, size_t size, size_t& got);
  // Writes all of bytes. EINTR is retried.
  int Write(std::string_view bytes);
  // Empties the file and goes back to its start.
  int Truncate();
  // To the disk, so that it survives a crash.
  int Sync();
  // Gives the file old's owner (where the system lets us) and mode; on
  // Windows its attributes.
  void CarryOver(const Status& old);
  // Sets the mode of what is open (a folder from OpenFolder included). On
  // Windows nothing changes: who may use it is its access list's business.
  int ChangeMode(Mode mode);
  int Close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor, or a HANDLE
};

// Moves from over to, which is replaced when it exists (a link at to is
// replaced, not followed). On Windows by MoveFileExW, writing through, tried
// again for a moment while another program holds to open (a virus scanner,
// an indexer) or the move is denied.
int MoveOver(const std::filesystem::path& from, const std::filesystem::path& to);
// How MoveOver waits between its attempts: the thread sleeps, unless a test
// has set a wait of its own (empty puts the sleep back).
using RetryWait = std::function<void(int ms)>;
void SetRetryWait(const RetryWait& wait);

int RemoveFile(const std::filesystem::path& path);

// Syncs a folder, so that a file made, renamed or removed in it stays so
// after a crash; 0 where the file system cannot (or, as on Windows, need
// not: MoveOver writes through).
int SyncFolder(const std::filesystem::path& folder);

// Makes one folder (not its parents) with mode, the umask applied.
int MakeFolder(const std::filesystem::path& folder, Mode mode);
// On Windows a file's read-only mark follows the write bits; a folder is
// left as it is.
int ChangeMode(const std::filesystem::path& path, Mode mode);

// Whether the user may write path (POSIX: access(W_OK); Windows: it is not
// marked read-only and opens for writing).
bool MayWrite(const std::filesystem::path& path);
// Whether new files can be made in folder. POSIX asks access(W_OK | X_OK);
// Windows creates one and removes it, since the C runtime's access check
// calls even C:\Program Files writable.
bool FolderTakesFiles(const std::filesystem::path& folder);

long CurrentProcessId();
// Whether no process pid runs any more (one of another user's still runs).
bool ProcessIsGone(long pid);

// Where things go by the system's conventions.

// The folders an installed copy of the program lies in: /usr/bin,
// /usr/local/bin and /bin; on Windows the program files folders (both of
// them on 64-bit systems).
std::vector<std::filesystem::path> SystemProgramFolders();
// Whether a program in programFolder is a copy installed into
// installFolder: that very folder; on Windows that folder or one beneath it,
// where an installer puts a program's own folder.
bool InstalledInto(const std::filesystem::path& programFolder,
                   const std::filesystem::path& installFolder);
// An environment variable as UTF-8 (on Windows read wide, not in the ANSI
// code page); nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(const char* name);
// The base of the user's configuration and state folders:
// $XDG_CONFIG_HOME (~/.config) and $XDG_STATE_HOME (~/.local/state), a value
// that is unset or not absolute left for the default; on Windows the
// roaming and the local application data folders.
std::filesystem::path UserConfigBase(const EnvironmentLookup& environment);
std::filesystem::path UserStateBase(const EnvironmentLookup& environment);

// The Windows known folders the rules above name, found by
// SHGetKnownFolderPath unless a test has set a lookup of its own (empty puts
// the system's back). nullopt where there is none (on POSIX unless a test
// set one).
enum class KnownFolder { ProgramFiles, ProgramFilesX86, RoamingAppData, LocalAppData };
using KnownFolderLookup = std::function<std::optional<std::filesystem::path>(KnownFolder)>;
void SetKnownFolderLookup(KnownFolderLookup lookup);
std::optional<std::filesystem::path> KnownFolderPath(KnownFolder folder);

}  // namespace files
}  // namespace vellumor
