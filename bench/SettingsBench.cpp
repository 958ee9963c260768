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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <new>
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

// The bytes handed out by operator new and not yet given back, counted
// while `counting` is on: the program's one thread measures the reader in a
// child, where nothing else runs.
struct HeapCount {
  bool counting = false;
  long live = 0;
  long peak = 0;
};
HeapCount heapCount;

void CountNew(void* p) {
  if (!heapCount.counting || !p) return;
  heapCount.live += static_cast<long>(malloc_usable_size(p));
  heapCount.peak = std::max(heapCount.peak, heapCount.live);
}

void CountDelete(void* p) {
  if (heapCount.counting && p) heapCount.live -= static_cast<long>(malloc_usable_size(p));
}

}  // namespace
}  // namespace vellumor::bench

// Every allocation of the program passes here, so that the reader's own can
// be counted (PeakMemory); with counting off, as plain as the library's.
void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  vellumor::bench::CountNew(p);
  return p;
}
void* operator new[](size_t size) { return ::operator new(size); }
// g++ takes the free of a block from this operator new, once both are
// inlined, for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  vellumor::bench::CountDelete(p);
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, size_t) noexcept { ::operator delete(p); }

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

// One field of /proc/self/status ("VmRSS", "VmHWM") in bytes, or -1.
long StatusBytes(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':')
      kib = std::strtol(line + length + 1, nullptr, 10);
  }
  std::fclose(status);
  return kib < 0 ? -1 : kib * 1024;
}

// What a start's read of the file needs, against the file's size, in a
// child forked for it: `resident`, the child's peak resident size (VmHWM)
// less its resident size (VmRSS) just before the read; `allocated`, the
// peak of the bytes the read holds from operator new at once (as
// malloc_usable_size counts them) beyond what was held before it. The
// child first runs the reader on a folder without the file, so that the
// pages of code and of the allocator's first arena it touches, which a
// forked child maps afresh and which do not grow with the file, are not
// counted. The resident figure is what the system must give the read; it
// may come out lower than the allocated one where the read reuses free
// memory the child inherited resident, or leaves parts of a buffer unused.
struct ReadMemory {
  double resident = -1;
  double allocated = -1;
};

ReadMemory MeasureReadMemory(const BenchFile& file) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    {
      SettingsFile warm(file.folder.parent_path() / "no-such-folder");
      warm.Reload();
    }
    long grown[2] = {-1, -1};
    const long before = StatusBytes("VmRSS");
    heapCount = HeapCount{true, 0, 0};
    bool ok;
    {
      SettingsFile settings(file.folder);
      ok = !settings.Reload();
    }
    heapCount.counting = false;
    const long peak = StatusBytes("VmHWM");
    if (ok && before >= 0 && peak >= 0) {
      grown[0] = peak - before;
      grown[1] = heapCount.peak;
    }
    if (::write(out[1], grown, sizeof grown) != sizeof grown) ::_exit(1);
    ::_exit(0);
  }
  ::close(out[1]);
  long grown[2] = {-1, -1};
  if (::read(out[0], grown, sizeof grown) != sizeof grown) grown[0] = grown[1] = -1;
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  const double size = static_cast<double>(file.size);
  ReadMemory m;
  if (grown[0] >= 0) m.resident = static_cast<double>(grown[0]) / size;
  if (grown[1] >= 0) m.allocated = static_cast<double>(grown[1]) / size;
  return m;
}

// The read's memory for each selected file, by the file's name.
std::vector<std::pair<std::string, ReadMemory>> PeakMemory() {
  std::vector<std::pair<std::string, ReadMemory>> memory;
  for (const BenchFile& file : Files()) {
    if (Selected(std::string("SettingsRead/") + file.name))
      memory.emplace_back(file.name, MeasureReadMemory(file));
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
  const std::vector<std::pair<std::string, ReadMemory>> memory = PeakMemory();
  // Freed memory stays with the process, and blocks below the largest
  // threshold come from its heap, for every side alike: otherwise whether
  // a run pays for fresh pages depends on what the other side of its pair
  // left behind (expat's many small blocks, trimmed; the reader's large
  // ones, given back).
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  PrintPairedHeading();
  PrintReadGoals();
  // The goal is on the resident figure; the allocated one is shown beside
  // it (MeasureReadMemory).
  for (const auto& [name, m] : memory) {
    const std::string what = "peak memory / file size " + name;
    if (m.resident < 0) {
      std::printf("      -  %-32s not measured\n", what.c_str());
      continue;
    }
    std::printf("         (the read's peak allocations: %.2f times the file)\n", m.allocated);
    PrintGoalLine(m.resident, what, true, 4);
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  // The library's own table would time each side once more; the paired
  // lines show the sides' times. The library still reads the command line
  // (--benchmark_filter).
  vellumor::bench::BenchmarkArguments args;
  if (!vellumor::bench::InitializeBenchmarks(argc, argv, args)) return 1;

  vellumor::bench::MakeFiles();
  for (const vellumor::bench::BenchFile& file : vellumor::bench::Files())
    std::printf("%s: %zu bytes\n", file.name, file.size);
  vellumor::bench::PrintGoals();
  benchmark::Shutdown();
  vellumor::bench::RemoveFiles();
  return 0;
}
