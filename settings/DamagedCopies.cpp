#include "settings/DamagedCopies.h"

#include <cerrno>

namespace vellumor {

std::filesystem::path DamagedCopyName(const std::filesystem::path& damaged, int n) {
  if (n == 0) return damaged;
  std::filesystem::path name = damaged;
  name += ".";
  name += std::to_string(n);
  return name;
}

std::optional<std::string> KeepDamagedCopy(const std::filesystem::path& damaged, files::Mode mode,
                                           const std::function<int(files::File& file)>& write) {
  // A move takes a link itself, never what it points at; the last one moved
  // over drops the oldest copy.
  for (int n = kMaxDamagedCopies - 1; n >= 1; --n) {
    const int error = files::MoveOver(DamagedCopyName(damaged, n - 1), DamagedCopyName(damaged, n));
    if (error != 0 && error != ENOENT) return files::SystemReason(error);
  }
  int error = 0;
  files::File file = files::File::Create(damaged, mode, error);
  if (!file.IsOpen()) return files::SystemReason(error);
  error = write(file);
  if (error == 0) error = file.Sync();
  if (const int closed = file.Close(); closed != 0 && error == 0) error = closed;
  if (error != 0) {
    files::RemoveFile(damaged);
    return files::SystemReason(error);
  }
  return std::nullopt;
}

}  // namespace vellumor
