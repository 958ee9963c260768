// Reading Vellumor.xml at start-up: time against expat reading the same bytes
// into a tree of the same content (the stock parser a reader of our own must
// beat), beside pugixml and read(2) for information, and the memory the
// start needs against the file's size.
//
// Two files: one element with about 100 000 attributes (1 MB), the shape
// that once took quadratic time, and a file just under the 64 MiB read
// limit made of ordinary exclusion items.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if VELLUMOR_BENCH_EXPAT
#include <expat.h>
#endif
#if VELLUMOR_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include "bench/BenchSupport.h"
#include "bench/GoalLine.h"
#include "bench/Paired.h"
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

// The file's bytes with read(2), as the reader takes them; false when the
// read fell short.
bool ReadBytes(const BenchFile& file, std::vector<char>& buffer) {
  buffer.resize(file.size + 1);
  const int fd = ::open((file.folder / "Vellumor.xml").c_str(), O_RDONLY);
  if (fd < 0) return false;
  size_t got = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0;) got += n;
  ::close(fd);
  benchmark::DoNotOptimize(buffer.data());
  return got == file.size;
}

using Operation = std::function<bool()>;

Operation ReadSyscallOp(const BenchFile* file) {
  auto buffer = std::make_shared<std::vector<char>>();
  return [file, buffer] { return ReadBytes(*file, *buffer); };
}

Operation SettingsReadOp(const BenchFile* file) {
  return [file] {
    SettingsFile settings(file->folder);
    if (settings.Reload()) return false;
    benchmark::DoNotOptimize(settings.Document());
    return true;
  };
}

#if VELLUMOR_BENCH_EXPAT
// What a reader on expat builds: the elements with their names, attributes
// and text, in expat's UTF-8.
struct ExpatNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<ExpatNode> children;
};

struct ExpatTree {
  ExpatNode root;
  std::vector<ExpatNode*> open;  // ancestors of the element being read

  static void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* tree = static_cast<ExpatTree*>(data);
    ExpatNode& node = tree->open.empty() ? tree->root : tree->open.back()->children.emplace_back();
    node.name = name;
    for (const XML_Char** a = attributes; *a; a += 2) node.attributes.emplace_back(a[0], a[1]);
    tree->open.push_back(&node);
  }
  static void End(void* data, const XML_Char*) { static_cast<ExpatTree*>(data)->open.pop_back(); }
  static void Text(void* data, const XML_Char* s, int length) {
    auto* tree = static_cast<ExpatTree*>(data);
    if (!tree->open.empty()) tree->open.back()->text.append(s, static_cast<size_t>(length));
  }
};

Operation ExpatOp(const BenchFile* file) {
  auto buffer = std::make_shared<std::vector<char>>();
  return [file, buffer] {
    if (!ReadBytes(*file, *buffer)) return false;
    ExpatTree tree;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &tree);
    XML_SetElementHandler(parser, ExpatTree::Start, ExpatTree::End);
    XML_SetCharacterDataHandler(parser, ExpatTree::Text);
    const bool ok =
        XML_Parse(parser, buffer->data(), static_cast<int>(file->size), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(tree.root.children.data());
    return ok;
  };
}
#endif

#if VELLUMOR_BENCH_PUGIXML
// pugixml's tree, made in place in its own copy of the bytes.
Operation PugixmlOp(const BenchFile* file) {
  auto buffer = std::make_shared<std::vector<char>>();
  return [file, buffer] {
    if (!ReadBytes(*file, *buffer)) return false;
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(buffer->data(), file->size);
    benchmark::DoNotOptimize(document.first_child().name());
    return static_cast<bool>(result);
  };
}
#endif

// The reader's side and its peers, by name, for one file.
struct Peer {
  const char* name;
  Operation (*make)(const BenchFile*);
};

const std::vector<Peer>& Peers() {
  static const std::vector<Peer> peers = {
    {"ReadSyscall", ReadSyscallOp},
    {"SettingsRead", SettingsReadOp},
#if VELLUMOR_BENCH_EXPAT
    {"Expat", ExpatOp},
#endif
#if VELLUMOR_BENCH_PUGIXML
    {"Pugixml", PugixmlOp},
#endif
  };
  return peers;
}

Operation Find(const std::string& peer, const BenchFile& file) {
  for (const Peer& p : Peers())
    if (peer == p.name) return p.make(&file);
  return {};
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

// The peak memory of a start for each selected file, by the goal line's name.
std::vector<std::pair<std::string, double>> PeakMemory() {
  std::vector<std::pair<std::string, double>> memory;
  for (const BenchFile& file : Files()) {
    if (Selected(std::string("SettingsRead/") + file.name))
      memory.emplace_back(std::string("peak memory / file size ") + file.name,
                          PeakMemoryRatio(file));
  }
  return memory;
}

// SettingsRead against each peer, in pairs, per file. Only expat's is a
// goal: twice its speed, where expat builds no more than the same tree.
// read(2) shows the floor and pugixml (a tree in place, no copies of the
// text) what an in-situ parser does; both for information.
void PrintReadGoals() {
  struct Line {
    const char* peer;
    double limit;  // 0: no goal
  };
  const Line lines[] = {{"Expat", 0.5}, {"Pugixml", 0}, {"ReadSyscall", 0}};
  for (const BenchFile& file : Files()) {
    const std::string reader = std::string("SettingsRead/") + file.name;
    for (const Line& line : lines) {
      const std::string peer = std::string(line.peer) + "/" + file.name;
      if (!Selected(reader) || !Selected(peer)) continue;
      const std::string what = "SettingsRead / " + std::string(line.peer) + " " + file.name;
      const Operation a = Find("SettingsRead", file);
      const Operation b = Find(line.peer, file);
      Paired p;
      if (a && b) p = TimePaired(Batched(a), Batched(b));
      if (line.limit > 0) {
        PrintPairedGoal(p, what, true, line.limit);
      } else if (p.ok) {
        std::printf("%7.2f  %-32s (%.1f ms / %.1f ms; %d pairs from %.2f to %.2f; no goal)\n",
                    p.ratio, what.c_str(), p.aSeconds * 1e3, p.bSeconds * 1e3, p.pairs, p.lowest,
                    p.highest);
      } else if (a && b) {
        std::printf("      -  %-32s failed\n", what.c_str());
      }
    }
  }
}

// The memory goals are taken first, in a child of a process that has freed
// nothing yet: a child of one that has run the timings would reuse what
// they freed without its resident size growing, and show a fraction of
// what a start needs.
void PrintGoals() {
  const std::vector<std::pair<std::string, double>> memory = PeakMemory();
  // Freed memory stays with the process, and blocks below the largest
  // threshold come from its heap, for every side alike: otherwise whether
  // a run pays for fresh pages depends on what the other side of its pair
  // left behind (expat's many small blocks, trimmed; the reader's large
  // ones, given back).
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  PrintPairedHeading();
  PrintReadGoals();
  for (const auto& [what, ratio] : memory) {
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
  // The library's own table would time each side once more; the paired
  // lines show the sides' times. The library still reads the command line
  // (--benchmark_filter).
  std::vector<std::string> none;
  vellumor::bench::BenchmarkArguments args;
  if (!vellumor::bench::InitializeBenchmarks(argc, argv, none, args)) return 1;

  vellumor::bench::MakeFiles();
  for (const vellumor::bench::BenchFile& file : vellumor::bench::Files())
    std::printf("%s: %zu bytes\n", file.name, file.size);
  vellumor::bench::PrintGoals();
  benchmark::Shutdown();
  vellumor::bench::RemoveFiles();
  return 0;
}
