/*
 * Turns starting with the session on or off by writing or removing one desktop entry file.
 * SetAutostart() and AutostartEnabled() both find it through AutostartEntryFile(), so they agree
 * only when given the same name. No state is cached, so a change made to the file from outside
 * shows at the next query.
 */
#include "platform/session/Autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vellumor {

namespace {

std::filesystem::path ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty value fails this test too, since its first character is the terminator.
  if (config && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".config";
}

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal that arrives before any byte is written is no failure, so the same bytes are tried
    // again. After a short write only the part that went out is dropped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path AutostartEntryFile(std::string_view name) {
  return ConfigHome() / "autostart" / (std::string(name) + ".desktop");
}

std::string ExecArgument(std::string_view argument) {
  // Always quoted: a path may hold any of the reserved characters.
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The key's value is a string, in which a backslash is written twice.
  std::string value;
  // For example, $ became \$ above and becomes \\$ here, and one backslash of the path ends up as
  // four.
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string AutostartEntryText(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vellumor\n"
         "Comment=Change the letter case of text; started hidden in the notification area\n"
         "Exec=" +
         ExecArgument(program.string()) +
         " --hidden\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEnabled(std::string_view name) {
  std::error_code error;
  return std::filesystem::is_regular_file(AutostartEntryFile(name), error);
}

std::optional<std::string> SetAutostart(std::string_view name, const std::filesystem::path& program,
                                        bool enabled) {
  const std::filesystem::path file = AutostartEntryFile(name);
  std::error_code error;
  if (!enabled) {
    // remove() returns false without an error when no entry exists, so switching off twice
    // succeeds.
    if (!std::filesystem::remove(file, error) && error)
      return file.string() + ": " + error.message();
    return std::nullopt;
  }
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return file.parent_path().string() + ": " + error.message();
  // Written beside it and renamed over it, so a desktop reading the folder
  // meanwhile never sees half an entry.
  const std::filesystem::path temporary = file.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return temporary.string() + ": " + std::strerror(errno);
  const bool written = WriteWhole(fd, AutostartEntryText(program));
  // close() may overwrite errno, so the reason of a failed write is kept first.
  const int writeError = errno;
  // close() can report a write error late, so its failure also leaves the old entry in place.
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return temporary.string() + ": " + std::strerror(written ? errno : writeError);
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int renameError = errno;
    ::unlink(temporary.c_str());
    return file.string() + ": " + std::strerror(renameError);
  }
  return std::nullopt;
}

}  // namespace vellumor
