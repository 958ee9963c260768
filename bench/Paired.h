#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/GoalLine.h"

namespace vellumor::bench {

// The ratio of two timed operations, each side timed in turn with the other:
// A B, B A, A B, … Load from outside that comes and goes then falls on both
// sides of a pair alike, and the median of the pairs' ratios drops the pairs
// that a spell of load caught on one side only. Timing each side at a moment
// of its own ("fastest of five") measures the neighbours instead, by up to
// the factor they slow this program down.
//
// A sample runs its operation (or a batch of them) and returns the seconds
// it took per operation, or a negative value when the operation failed.
using Sample = std::function<double()>;

struct Paired {
  bool ok = false;
  double ratio = -1;    // median of the per-pair ratios A / B
  double aSeconds = 0;  // median of A's samples
  double bSeconds = 0;  // median of B's samples
  double lowest = 0;    // the pairs' smallest and largest ratio
  double highest = 0;
  int pairs = 0;
};

inline constexpr int kPairs = 11;

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The order inside a pair changes every pair, so that whatever the first of
// two pays (a cache the other has filled, a clock still ramping up) is paid
// by each side equally often.
inline Paired TimePaired(const Sample& a, const Sample& b, int pairs = kPairs) {
  Paired r;
  std::vector<double> ratios, as, bs;
  for (int i = 0; i < pairs; ++i) {
    double ta, tb;
    if (i % 2 == 0) {
      ta = a();
      tb = b();
    } else {
      tb = b();
      ta = a();
    }
    if (ta <= 0 || tb <= 0) return r;
    ratios.push_back(ta / tb);
    as.push_back(ta);
    bs.push_back(tb);
  }
  r.ok = !ratios.empty();
  r.ratio = Median(ratios);
  r.aSeconds = Median(as);
  r.bSeconds = Median(bs);
  r.lowest = *std::min_element(ratios.begin(), ratios.end());
  r.highest = *std::max_element(ratios.begin(), ratios.end());
  r.pairs = pairs;
  return r;
}

// The processor time this thread has used, in seconds: user and system
// time, which a neighbour taking the processor away does not add to.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A sample of an operation that runs on this thread alone, timed in the
// thread's processor time: on a machine with more work than processors the
// clock on the wall times the waits for a processor, which no pairing takes
// out once they fall on most samples. The sample is the fastest of a few
// batches, each of as many runs as fill `batchSeconds`, as many batches as
// fit in `sampleSeconds` (one to five): a neighbour on the same core or a
// switch to another program slows a batch down, never speeds it up. The
// counts are set once, before the pairs start, after one run that warms
// caches and allocations up. With `warmEach`, every sample starts with one
// run off the clock: for an operation that keeps state from its last call
// (the exclusion pass keeps the tables of its last list), which the other
// side of the pair has just replaced.
class Batched {
 public:
  explicit Batched(std::function<bool()> operation, bool warmEach = false,
                   double batchSeconds = 0.002, double sampleSeconds = 0.03)
      : operation_(std::move(operation)), warmEach_(warmEach) {
    double once = Run(1);
    if (once <= 0) return;
    runs_ = std::max(1, static_cast<int>(batchSeconds / once));
    // Timed again over a longer stretch, where the first run's share of
    // start-up is smaller.
    if (runs_ > 1 && (once = Run(runs_)) > 0)
      runs_ = std::max(1, static_cast<int>(batchSeconds / once));
    batches_ = std::clamp(static_cast<int>(sampleSeconds / (once * runs_)), 1, 5);
  }
  double operator()() const {
    if (runs_ <= 0 || (warmEach_ && !operation_())) return -1;
    double fastest = -1;
    for (int i = 0; i < batches_; ++i) {
      const double t = Run(runs_);
      if (t <= 0) return -1;
      fastest = fastest < 0 ? t : std::min(fastest, t);
    }
    return fastest;
  }

 private:
  double Run(int runs) const {
    const double t0 = ThreadSeconds();
    for (int i = 0; i < runs; ++i)
      if (!operation_()) return -1;
    return (ThreadSeconds() - t0) / runs;
  }

  std::function<bool()> operation_;
  bool warmEach_;
  int runs_ = 0;
  int batches_ = 1;
};

// The heading above a program's goal lines.
inline void PrintPairedHeading() {
  std::printf(
      "\nGoals (each ratio's two sides timed in interleaved pairs, the median of the pairs' "
      "ratios; in brackets the sides' medians and the pairs' range):\n");
}

// A goal line for a paired ratio, with the sides' medians and the pairs'
// spread on an information line before it; "not measured" when a sample
// failed.
inline bool PrintPairedGoal(const Paired& p, const std::string& what, bool atMost, double limit) {
  if (!p.ok) {
    std::printf("      -  %-32s not measured\n", what.c_str());
    std::fflush(stdout);
    return false;
  }
  std::printf("         (%.3f ms / %.3f ms; %d pairs from %.2f to %.2f)\n", p.aSeconds * 1e3,
              p.bSeconds * 1e3, p.pairs, p.lowest, p.highest);
  const bool ok = PrintGoalLine(p.ratio, what, atMost, limit);
  std::fflush(stdout);
  return ok;
}

}  // namespace vellumor::bench
