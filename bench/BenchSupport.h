#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace vellumor::bench {

// Puts `flag` ("--name=value") first among the arguments unless the command
// line sets that flag itself, so a default of the program's own still yields
// to the caller. `flag` must outlive `args`, which points into it.
inline void AddDefaultFlag(std::vector<char*>& args, std::string& flag) {
  const size_t nameLength = flag.find('=');
  if (std::none_of(args.begin(), args.end(),
                   [&](const char* a) { return std::strncmp(a, flag.c_str(), nameLength) == 0; }))
    args.insert(args.begin() + 1, flag.data());
}

// The command line as the benchmark library leaves it: `args[0..count)`.
struct BenchmarkArguments {
  std::vector<char*> args;
  int count = 0;
};

// Hands the command line to the benchmark library with `defaultFlags` as
// defaults (see AddDefaultFlag). False when an argument is not the library's
// (it has been reported). `defaultFlags` must outlive `out`.
inline bool InitializeBenchmarks(int argc, char** argv, std::vector<std::string>& defaultFlags,
                                 BenchmarkArguments& out) {
  out.args.assign(argv, argv + argc);
  for (std::string& flag : defaultFlags) AddDefaultFlag(out.args, flag);
  out.count = static_cast<int>(out.args.size());
  benchmark::Initialize(&out.count, out.args.data());
  return !benchmark::ReportUnrecognizedArguments(out.count, out.args.data());
}

// Whether the command line's --benchmark_filter takes `name`, for the parts
// of a run that are not the benchmark library's own (the paired goals, the
// window's measurements), so that a profile can be taken of one of them.
inline bool Selected(const std::string& name) {
  const std::string filter = benchmark::GetBenchmarkFilter();
  if (filter.empty() || filter == "all" || filter == ".") return true;
  try {
    return std::regex_search(name, std::regex(filter));
  } catch (const std::regex_error&) {
    return false;
  }
}

// Keeps every repetition's time per benchmark while the console shows them.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only for a terminal, as the library's own reporter does.
  GoalReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The fastest of the repetitions of the benchmark called `name`, or a
  // negative value when not measured. On a shared machine the slow ones
  // measure the neighbours; the fastest is the one that comes back run after
  // run.
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return -1;
    return *std::min_element(it->second.begin(), it->second.end());
  }

  // The same for the first benchmark whose name starts with `prefix`: the
  // library appends its settings (iterations, repeats, manual time) to the
  // name a benchmark was registered under.
  double TimeOfPrefix(const std::string& prefix) const {
    for (const auto& [name, times] : times_) {
      if (name.rfind(prefix, 0) == 0 && !times.empty())
        return *std::min_element(times.begin(), times.end());
    }
    return -1;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace vellumor::bench
