#include "platform/clipboard/ClipboardReadLimit.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace vellumor {

// Windows tells it its own way (platform/windows/WinMemory.cpp).
#ifndef _WIN32
namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// A control group's limit file: a number of bytes, or "max" (v2) or a huge
// number (v1) for none.
std::uint64_t LimitInFile(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
    return kUnlimited;
  try {
    return std::stoull(word);
  } catch (...) {
    return kUnlimited;
  }
}

// The least limit on the way from group up to the hierarchy's root, read from
// file in each group's folder under mount.
std::uint64_t GroupLimit(const std::string& mount, std::string group, const char* file) {
  std::uint64_t least = kUnlimited;
  for (;;) {
    least = std::min(least, LimitInFile(mount + group + "/" + file));
    if (group.empty() || group == "/") break;
    const size_t slash = group.find_last_of('/');
    group = slash == std::string::npos ? std::string() : group.substr(0, slash);
  }
  return least;
}

// The memory limit of this process's control group: cgroup v2's memory.max,
// else v1's memory.limit_in_bytes.
std::uint64_t ControlGroupLimit() {
  std::ifstream in("/proc/self/cgroup");
  std::uint64_t least = kUnlimited;
  std::string line;
  while (std::getline(in, line)) {
    // hierarchy-ID:controllers:path
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty())
      least = std::min(least, GroupLimit("/sys/fs/cgroup", path, "memory.max"));
    else if (("," + controllers + ",").find(",memory,") != std::string::npos)
      least = std::min(least, GroupLimit("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes"));
  }
  return least;
}

std::uint64_t ResourceLimit(int resource) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kUnlimited;
  return static_cast<std::uint64_t>(r.rlim_cur);
}

}  // namespace

std::uint64_t MemoryAvailableToProcess() {
  std::uint64_t least = kUnlimited;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0)
    least = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  least = std::min({least, ResourceLimit(RLIMIT_AS), ResourceLimit(RLIMIT_DATA)});
  return std::min(least, ControlGroupLimit());
}
#endif

std::uint64_t ClipboardReadLimitFor(std::uint64_t available) {
  return std::min(kClipboardReadCeiling, available / 4);
}

std::uint64_t ClipboardReadLimit() { return ClipboardReadLimitFor(MemoryAvailableToProcess()); }

}  // namespace vellumor
