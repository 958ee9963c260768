#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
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

// The same for a program with no defaults of its own.
inline bool InitializeBenchmarks(int argc, char** argv, BenchmarkArguments& out) {
  std::vector<std::string> none;
  return InitializeBenchmarks(argc, argv, none, out);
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

}  // namespace vellumor::bench
