#pragma once

#include <chrono>
#include <optional>

// For the program's own tests only, read from the environment; anything out
// of range, or nothing, leaves the program's own timing alone. A test whose
// subject is not one of these waits does not sit it out in every run.
namespace vellumor {

// VELLUMOR_TEST_SAVE_DELAY_MS, a whole number from 1 to 999: the wait
// between a change and the write of the settings file, instead of a second.
std::optional<std::chrono::milliseconds> SaveDelayForTests();

// VELLUMOR_TEST_PATIENCE_DIVISOR, a whole number from 2 to 20, divides how
// long a launch waits for the program that holds the settings file: its
// claim, its answer to a request, one it started itself. A test of a first
// program that never answers needs the give-up, not its length.
std::chrono::milliseconds PatienceForTests(std::chrono::milliseconds patience);

}  // namespace vellumor
