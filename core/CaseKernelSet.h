#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/UnitTables.h"

namespace vellumor::detail {

// The loops of the five modes for one instruction set, indexed by mode code.
// Every set gives the same units for every text; they differ only in speed.
struct CaseKernelSet {
  using Convert = void (*)(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n);
  const char* name;
  Convert byMode[5];
};

// One unit at a time in plain C++, built on every processor: the loops the
// vector sets fall back on are tested by themselves through it.
extern const CaseKernelSet kPortableKernels;
#if defined(__x86_64__)
// Eight units a step, SSE2 being part of every x86-64.
extern const CaseKernelSet kSse2Kernels;
#endif
#if defined(__x86_64__) && VELLUMOR_AVX2_KERNELS
// Sixteen units a step (CaseKernelsAvx2.cpp, the one file built for AVX2).
extern const CaseKernelSet kAvx2Kernels;
#endif

// Every set this processor can run, the portable one first and the fastest
// last. The processor is asked once.
std::span<const CaseKernelSet* const> RunnableCaseKernels();

// The set the conversions use: the fastest that runs here, unless the tests
// chose another of RunnableCaseKernels().
const CaseKernelSet& ActiveCaseKernels();
void UseCaseKernels(const CaseKernelSet& kernels);

// src into dst[0, src.size()) by the given set; dst may be src.data().
void ConvertCaseWith(const CaseKernelSet& kernels, int mode, std::u16string_view src,
                     char16_t* dst);

}  // namespace vellumor::detail
