/*
 * Parses both test variables with one strict reader, whose refusal leaves the program's own timing
 * in force.
 */
#include "app/TestTiming.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vellumor {

namespace {
std::optional<int> WholeNumber(const char* name, int low, int high) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  int n = 0;
  const char* end = value + std::strlen(value);
  const auto [stop, error] = std::from_chars(value, end, n);
  // Trailing characters refuse the whole value: "5ms" stops at "m", so it isn't taken as 5.
  if (error != std::errc() || stop != end || n < low || n > high) return std::nullopt;
  return n;
}
}  // namespace

std::optional<std::chrono::milliseconds> SaveDelayForTests() {
  if (const auto ms = WholeNumber("VELLUMOR_TEST_SAVE_DELAY_MS", 1, 999)) {
    return std::chrono::milliseconds(*ms);
  }
  return std::nullopt;
}

std::chrono::milliseconds PatienceForTests(std::chrono::milliseconds patience) {
  // Read once, at the first call; later changes to the environment have no effect.
  static const int divisor = WholeNumber("VELLUMOR_TEST_PATIENCE_DIVISOR", 2, 20).value_or(1);
  // Truncates: 50 ms / 20 gives 2 ms.
  return patience / divisor;
}

}  // namespace vellumor
