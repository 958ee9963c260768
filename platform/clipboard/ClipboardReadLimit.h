#pragma once

#include <cstdint>

// How much of another program's clipboard text one read may take in. An owner
// may send without end, or more than the machine can hold; a read that passes
// the limit is dropped, so that the program and the user's text survive it.
namespace vellumor {

// The limit on a machine with memory to spare (bytes received).
constexpr std::uint64_t kClipboardReadCeiling = std::uint64_t{512} << 20;

// The memory this process may have: the least of the physical memory, the
// address-space and data-segment limits, and the memory limit of its control
// group (and those above it), those that are set.
std::uint64_t MemoryAvailableToProcess();

// The ceiling, or a quarter of available when that is less: the received
// bytes, their text and the editor's copy of it must all fit.
std::uint64_t ClipboardReadLimitFor(std::uint64_t available);

// The limit for this process.
std::uint64_t ClipboardReadLimit();

}  // namespace vellumor
