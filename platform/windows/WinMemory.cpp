// The memory this process may have, as Windows tells it: the least of the
// physical memory and the process's address space.

#include <windows.h>

#include <algorithm>

#include "platform/clipboard/ClipboardReadLimit.h"

namespace vellumor {

std::uint64_t MemoryAvailableToProcess() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return kClipboardReadCeiling * 4;
  return std::min<std::uint64_t>(status.ullTotalPhys, status.ullTotalVirtual);
}

}  // namespace vellumor
