/*
 * Walks a chain of symbolic links one at a time, so that each link's owner is judged before its
 * target is read. The walk ends at the first name that is no link, does not exist, fails or is
 * refused.
 */
#include "settings/SettingsLink.h"

#include <cerrno>

#include "settings/FileSystem.h"

namespace vellumor {

namespace {

// As the kernel's limit on links followed in one look-up.
constexpr int kMaxLinks = 40;

}  // namespace

LinkTarget FollowOwnLinks(const std::filesystem::path& name) {
  LinkTarget result;
  std::filesystem::path current = name;
  for (int links = 0;; ++links) {
    files::Status status;
    if (const int error = files::LinkStatus(current, status); error != 0) {
      result.path = current;
      // A missing name is a good result; a path that differs from the given name then tells a
      // dangling link.
      if (error != ENOENT) result.error = error;
      return result;
    }
    if (status.kind != files::Kind::Link) {
      result.path = current;
      return result;
    }
    // Tested only for a further link, so 40 links ending in a file pass and a 41st gives ELOOP.
    if (links == kMaxLinks) {
      result.error = ELOOP;
      return result;
    }
    if (!status.ownedByUser && !status.ownedBySystem) {
      result.path = current;
      result.refusal = "it is a symbolic link owned by another user";
      return result;
    }
    std::filesystem::path next;
    if (const int error = files::ReadLink(current, next); error != 0) {
      result.path = current;
      result.error = error;
      return result;
    }
    // A relative target counts from the link's own folder: /a/b pointing to c gives /a/c.
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
}

}  // namespace vellumor
