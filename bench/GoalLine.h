#pragma once

#include <cstdio>
#include <string>

namespace vellumor::bench {

// One closing line of a benchmark program: the ratio, what it compares, the
// goal, and "ok" or "short" as the last word. bench/run-benchmarks gathers
// the lines that contain " goal " and end in one of those two words.
inline bool PrintGoalLine(double ratio, const std::string& what, bool atMost, double limit) {
  const bool ok = atMost ? ratio <= limit : ratio >= limit;
  std::printf("%7.2f  %-32s goal %s %-4g %s\n", ratio, what.c_str(), atMost ? "<=" : ">=", limit,
              ok ? "ok" : "short");
  return ok;
}

}  // namespace vellumor::bench
