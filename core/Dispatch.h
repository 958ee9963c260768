#pragma once

#include <cstddef>

#include "core/UnitTables.h"

namespace vellumor::detail {

// Whether the AVX2 loops are used. On by default where the processor has
// AVX2; the tests switch it off to check the baseline loops on the same
// machine. Asking for it where it is missing leaves it off.
bool WideVectors();
void UseWideVectors(bool on);

// The AVX2 loops (CaseKernelsAvx2.cpp); only called when WideVectors().
void ConvertAvx2(int mode, const UnitTables& t, const char16_t* src, char16_t* dst, size_t n);

}  // namespace vellumor::detail
