/*
 * Follows a chain of symbolic links one at a time and gives back the last path reached, with an
 * errno or a refusal when it had to stop. A link's owner is checked before its target is read. A
 * missing file is no error, so a dangling link yields the path where a file can be made.
 */
#include "settings/SettingsLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vellumor {

namespace {

// As the kernel's limit on links followed in one look-up.
constexpr int kMaxLinks = 40;

}  // namespace

LinkTarget FollowOwnLinks(const std::filesystem::path& name) {
  LinkTarget result;
  std::filesystem::path current = name;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      result.path = current;
      if (errno != ENOENT) result.error = errno;
      return result;
    }
    if (!S_ISLNK(st.st_mode)) {
      result.path = current;
      return result;
    }
    if (links == kMaxLinks) {
      result.error = ELOOP;
      return result;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      result.path = current;
      result.refusal = "it is a symbolic link owned by another user";
      return result;
    }
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long target without an error, so a full buffer counts as too long.
    if (length < 0 || static_cast<size_t>(length) >= buffer.size()) {
      result.path = current;
      result.error = length < 0 ? errno : ENAMETOOLONG;
      return result;
    }
    const std::filesystem::path next(std::string(buffer.data(), static_cast<size_t>(length)));
    // A relative target counts from the link's own folder: /a/x pointing to b gives /a/b.
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
}

}  // namespace vellumor
