#pragma once

// The SSSE3 loops of the UTF-8 conversions (core/Utf8Ssse3.cpp), called by
// those of core/CaseStream.h only where the processor has SSSE3. Each takes
// whole blocks from the start of its input while they are of the common
// kinds, and stops at the first that is not, or near the end, for the
// careful loop to go on from *used.

#include <cstddef>
#include <cstdint>

namespace vellumor::detail {

// Whether these loops are used: where the processor has SSSE3, unless the
// tests switch them off to check the baseline loops on the same machine.
bool Shuffles();
void UseShuffles(bool on);

// Sequences of one to three bytes; reads two bytes past each block, writes
// up to 16 units per block (out has room for a unit per byte).
size_t DecodeBlocksSsse3(const uint8_t* in, size_t n, char16_t* out, size_t* used);

// Units below U+0800; writes up to 24 bytes per block of 8 units.
size_t EncodeBlocksSsse3(const char16_t* in, size_t n, uint8_t* out, size_t* used);

}  // namespace vellumor::detail
