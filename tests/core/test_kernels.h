#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/CaseKernelSet.h"

namespace vellumor::test {

// Chooses the kernel set every conversion uses while the scope lasts; the
// set in use before comes back after.
class KernelScope {
 public:
  explicit KernelScope(const detail::CaseKernelSet& kernels)
      : before_(detail::ActiveCaseKernels()) {
    detail::UseCaseKernels(kernels);
  }
  ~KernelScope() { detail::UseCaseKernels(before_); }
  KernelScope(const KernelScope&) = delete;
  KernelScope& operator=(const KernelScope&) = delete;

 private:
  const detail::CaseKernelSet& before_;
};

// Runs `check` once with each kernel set this processor can run, the
// portable one included; a failure names the set.
template <typename Check>
void ForEachKernel(Check check) {
  for (const detail::CaseKernelSet* kernels : detail::RunnableCaseKernels()) {
    SCOPED_TRACE(std::string("kernels: ") + kernels->name);
    KernelScope scope(*kernels);
    check();
  }
}

// A test run once per kernel set: the parameter is the set, in use for the
// whole test.
class PerKernel : public ::testing::TestWithParam<const detail::CaseKernelSet*> {
 protected:
  void SetUp() override { scope_.emplace(*GetParam()); }
  void TearDown() override { scope_.reset(); }

 private:
  std::optional<KernelScope> scope_;
};

inline auto EveryKernel() {
  const auto sets = detail::RunnableCaseKernels();
  return ::testing::ValuesIn(sets.begin(), sets.end());
}

inline std::string KernelName(const ::testing::TestParamInfo<const detail::CaseKernelSet*>& info) {
  return info.param->name;
}

}  // namespace vellumor::test
