/*
 * Puts the calling thread to sleep for at least the given time.
 */
#include "platform/ThreadSleeper.h"

#include <chrono>
#include <thread>

namespace vellumor {

void ThreadSleeper::Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace vellumor
