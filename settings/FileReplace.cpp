#include "settings/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <chrono>

namespace vellumor {

namespace {

using files::SystemReason;

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool WriteAll(files::File& file, std::string_view bytes, int& error) {
  if (const int why = file.Write(bytes); why != 0) {
    error = why;
    return false;
  }
  return true;
}

bool ReadAll(files::File& file, size_t sizeHint, long long limit, std::string& bytes, int& error) {
  bytes.reserve(sizeHint);
  char buffer[65536];
  while (static_cast<long long>(bytes.size()) <= limit) {
    size_t got = 0;
    if (const int why = file.Read(buffer, sizeof buffer, got); why != 0) {
      error = why;
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return true;
}

std::optional<long> TemporaryOwnerPid(std::string_view name, std::string_view targetName) {
  // "." + targetName + "." + pid + "." + stamp + "." + counter + ".tmp"
  if (!name.starts_with(".") || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(1);
  name.remove_suffix(4);
  if (!name.starts_with(targetName) || name.size() <= targetName.size() ||
      name[targetName.size()] != '.') {
    return std::nullopt;
  }
  name.remove_prefix(targetName.size() + 1);
  std::string_view fields[3];
  for (int i = 0; i < 3; ++i) {
    const size_t dot = name.find('.');
    fields[i] = name.substr(0, dot);
    if (!AllDigits(fields[i])) return std::nullopt;
    if (i < 2) {
      if (dot == std::string_view::npos) return std::nullopt;
      name.remove_prefix(dot + 1);
    } else if (dot != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (fields[0].size() > 9) return std::nullopt;
  return std::stol(std::string(fields[0]));
}

namespace {

// O_EXCL under a name of our own instead of mkstemp, so that the new file
// gets the usual permissions (umask applied) rather than owner-only ones.
files::File CreateTemporary(const std::filesystem::path& folder,
                            const std::filesystem::path& target, files::Mode mode,
                            std::filesystem::path& temporary, int& error) {
  static std::atomic<unsigned> counter{0};
  const auto stamp =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Appended piece by piece: "." + name trips g++ 12's -Wrestrict at -O3.
    std::string name = ".";
    name += files::Utf8(target.filename());
    for (const std::string& field : {std::to_string(files::CurrentProcessId()),
                                     std::to_string(stamp % 1000000), std::to_string(counter++)}) {
      name += "." + field;
    }
    name += ".tmp";
    temporary = folder / files::FromUtf8(name);
    files::File file = files::File::Create(temporary, mode, error);
    if (file.IsOpen() || error != EEXIST) return file;
  }
  error = EEXIST;
  return {};
}

}  // namespace

std::optional<std::string> ReplaceFileAtomically(const std::filesystem::path& target,
                                                 std::string_view bytes, int* errorNumber) {
  int ignored = 0;
  int& error = errorNumber ? *errorNumber : ignored;
  error = 0;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  // The old file's owner and mode carry over. The mode goes to the creation
  // itself, so the temporary is never more open than the file it becomes.
  files::Status old;
  const bool hadFile = files::LinkStatus(target, old) == 0 && old.kind == files::Kind::Regular;
  const files::Mode mode = hadFile ? old.mode : 0666;
  std::filesystem::path temporary;
  files::File file = CreateTemporary(folder, target, mode, temporary, error);
  if (!file.IsOpen()) return SystemReason(error);

  auto abandon = [&](int why) {
    if (file.IsOpen()) file.Close();
    files::RemoveFile(temporary);
    error = why;
    return SystemReason(why);
  };
  if (hadFile) file.CarryOver(old);
  if (const int why = file.Write(bytes); why != 0) return abandon(why);
  if (const int why = file.Sync(); why != 0) return abandon(why);
  if (const int why = file.Close(); why != 0) return abandon(why);
  if (const int why = files::MoveOver(temporary, target); why != 0) return abandon(why);
  // The rename itself is durable only once the folder is synced.
  if ((error = files::SyncFolder(folder)) != 0) return SystemReason(error);
  return std::nullopt;
}

int RemoveLeftoverTemporaries(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string targetName = files::Utf8(target.filename());
  int removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const std::optional<long> pid = TemporaryOwnerPid(files::Utf8(path.filename()), targetName);
    if (!pid || !files::ProcessIsGone(*pid)) continue;
    files::Status status;
    if (files::LinkStatus(path, status) != 0 || status.kind != files::Kind::Regular ||
        !status.ownedByUser) {
      continue;
    }
    if (files::RemoveFile(path) == 0) ++removed;
  }
  return removed;
}

}  // namespace vellumor
