// Reading Vellumor.xml at start-up: time against reading the same bytes with
// read(2), and the memory the start needs against the file's size.
//
// Two files: one element with about 100 000 attributes (1 MB), the shape
// that once took quadratic time, and a file just under the 64 MiB read
// limit made of ordinary exclusion items.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/GoalLine.h"
#include "settings/SettingsFile.h"

namespace vellumor::bench {
namespace {

namespace fs = std::filesystem;

struct BenchFile {
  const char* name;
  fs::path folder;
  size_t size = 0;
};

std::vector<BenchFile>& Files() {
  static std::vector<BenchFile> files;
  return files;
}

std::string ManyAttributes() {
  std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Configuration>\r\n  <Form1";
  for (int i = 0; bytes.size() < 1000000; ++i) bytes += " a" + std::to_string(i) + "=\"v\"";
  return bytes +
         ">\r\n    <ExclusionCount>-1</ExclusionCount>\r\n  </Form1>\r\n</Configuration>\r\n";
}

std::string NearTheLimit() {
  const size_t target = static_cast<size_t>(kMaxSettingsFileSize) - 4096;
  std::string bytes =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Configuration>\r\n  <Form1>\r\n";
  const std::string text(80, 'x');
  const std::string end = "  </Form1>\r\n</Configuration>\r\n";
  bytes.reserve(target);
  for (int i = 0; bytes.size() + 200 + end.size() < target; ++i) {
    bytes += "    <Item" + std::to_string(i) + ">words &amp; " + text + "</Item" +
             std::to_string(i) + ">\r\n";
  }
  return bytes + end;
}

void MakeFiles() {
  std::string pattern = (fs::temp_directory_path() / "vellumor-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::pair<const char*, std::string (*)()> makers[] = {{"many_attributes", ManyAttributes},
                                                              {"64MiB", NearTheLimit}};
  for (const auto& [name, make] : makers) {
    BenchFile file{name, fs::path(pattern) / name};
    fs::create_directories(file.folder);
    const std::string bytes = make();
    std::ofstream(file.folder / "Vellumor.xml", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.size = bytes.size();
    Files().push_back(file);
  }
}

void RemoveFiles() {
  std::error_code ec;
  if (!Files().empty()) fs::remove_all(Files().front().folder.parent_path(), ec);
}

void ReadSyscall(benchmark::State& state, const BenchFile* file) {
  std::vector<char> buffer(file->size + 1);
  for (auto _ : state) {
    const int fd = ::open((file->folder / "Vellumor.xml").c_str(), O_RDONLY);
    size_t got = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0;) got += n;
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    if (got != file->size) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->size));
}

void SettingsRead(benchmark::State& state, const BenchFile* file) {
  for (auto _ : state) {
    SettingsFile settings(file->folder);
    if (settings.Reload()) state.SkipWithError("the file did not read");
    benchmark::DoNotOptimize(settings.Document());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->size));
}

// The start's peak memory beyond the process's own, in a fresh process.
double PeakMemoryRatio(const BenchFile& file) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    SettingsFile settings(file.folder);
    const bool ok = !settings.Reload();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const long grown = ok ? (after.ru_maxrss - before.ru_maxrss) * 1024L : -1;
    if (::write(out[1], &grown, sizeof grown) != sizeof grown) ::_exit(1);
    ::_exit(0);
  }
  ::close(out[1]);
  long grown = -1;
  if (::read(out[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return grown < 0 ? -1 : static_cast<double>(grown) / static_cast<double>(file.size);
}

void Register() {
  for (const BenchFile& file : Files()) {
    benchmark::RegisterBenchmark((std::string("ReadSyscall/") + file.name).c_str(), ReadSyscall,
                                 &file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("SettingsRead/") + file.name).c_str(), SettingsRead,
                                 &file)
        ->Unit(benchmark::kMillisecond);
  }
}

void PrintGoals(const GoalReporter& r) {
  struct Goal {
    const char* file;
    double limit;
  };
  // Building a tree costs far more than copying cached bytes, most of all
  // for an element made of nothing but attributes (an allocation or two
  // for every ten bytes), but by a bound that does not grow with the file:
  // the reader is linear. Measured on the development machine: about 800
  // and 30; the quadratic attribute check gave over 200 000 for the first.
  const Goal goals[] = {{"many_attributes", 2000}, {"64MiB", 60}};
  std::printf("\nGoals (fastest of the repetitions, ratios within this run):\n");
  for (const Goal& g : goals) {
    const std::string what = std::string("SettingsRead / ReadSyscall ") + g.file;
    const double a = r.Time(std::string("SettingsRead/") + g.file);
    const double b = r.Time(std::string("ReadSyscall/") + g.file);
    if (a <= 0 || b <= 0) {
      std::printf("      -  %-32s not measured\n", what.c_str());
      continue;
    }
    PrintGoalLine(a / b, what, true, g.limit);
  }
  for (const BenchFile& file : Files()) {
    const std::string what = std::string("peak memory / file size ") + file.name;
    const double ratio = PeakMemoryRatio(file);
    if (ratio < 0) {
      std::printf("      -  %-32s not measured\n", what.c_str());
      continue;
    }
    PrintGoalLine(ratio, what, true, 4);
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  std::vector<std::string> reps = {"--benchmark_repetitions=5"};
  vellumor::bench::BenchmarkArguments args;
  if (!vellumor::bench::InitializeBenchmarks(argc, argv, reps, args)) return 1;

  vellumor::bench::MakeFiles();
  vellumor::bench::Register();
  vellumor::bench::GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vellumor::bench::PrintGoals(reporter);
  benchmark::Shutdown();
  vellumor::bench::RemoveFiles();
  return 0;
}
