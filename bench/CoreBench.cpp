// The core's speed on a 10 M code-unit text, against copying that text (the
// floor), against ICU's and Qt's own case mapping, and against ICU's simple
// mapping called once per unit, which is the same work as upper case. The
// modes run again on a text of the same length in the other scripts only.
// After the runs it prints one line per goal: the ratio, the goal, "ok" or
// "short".
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Corpus.h"
#include "bench/GoalLine.h"
#include "bench/Paired.h"
#include "core/CaseModes.h"
#include "core/ExclusionPass.h"
#include "core/TextStats.h"

#if VELLUMOR_BENCH_QT
#include <QString>
#endif

namespace vellumor::bench {
namespace {

const std::u16string& Text() {
  static const std::u16string text = MakeCorpus();
  return text;
}

// The editor's text when the exclusion pass starts: the converted corpus,
// trimmed, plus the CR LF the added line brings.
const std::u16string& Converted() {
  static const std::u16string text = [] {
    std::u16string t = Text();
    ApplyCaseMode(kUpperCase, t);
    t.resize(TrimRight(t).size());
    t += u"\r\n";
    return t;
  }();
  return text;
}

// The same length in the other scripts only, where no block is ASCII.
const std::u16string& WorldText() {
  static const std::u16string text = MakeWorldCorpus();
  return text;
}

size_t Bytes() { return Text().size() * sizeof(char16_t); }

// One run of a benchmark's work, as the benchmark library and the paired
// goals both time it; false when it failed. The work's buffers live in the
// closure, set up once.
using Operation = std::function<bool()>;

Operation MemcpyOp() {
  auto dst = std::make_shared<std::u16string>(Text().size(), u'\0');
  return [dst] {
    std::memcpy(dst->data(), Text().data(), Bytes());
    benchmark::DoNotOptimize(dst->data());
    benchmark::ClobberMemory();
    return true;
  };
}

// ICU's whole-text mappings (u_strToUpper, u_strToLower): full, context-
// sensitive case mapping, which may lengthen the text (ß becomes SS).
using IcuWholeTextMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*,
                                        UErrorCode*);

template <IcuWholeTextMapping Map>
Operation IcuWholeTextOp() {
  auto dst = std::make_shared<std::vector<UChar>>(Text().size() * 3 + 16);
  return [dst] {
    const std::u16string& src = Text();
    UErrorCode error = U_ZERO_ERROR;
    const int32_t len = Map(dst->data(), static_cast<int32_t>(dst->size()),
                            reinterpret_cast<const UChar*>(src.data()),
                            static_cast<int32_t>(src.size()), "", &error);
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
    return U_SUCCESS(error);
  };
}

// The work upper case does, done with ICU's simple mapping one code unit at
// a time: the yardstick that does the same job.
Operation IcuPerUnitOp() {
  auto dst = std::make_shared<std::u16string>(Text().size(), u'\0');
  return [dst] {
    const std::u16string& src = Text();
    for (size_t i = 0; i < src.size(); ++i) {
      const char16_t c = src[i];
      const UChar32 m = (c >= 0xD800 && c <= 0xDFFF) ? c : u_toupper(c);
      (*dst)[i] = m <= 0xFFFF ? static_cast<char16_t>(m) : c;
    }
    benchmark::DoNotOptimize(dst->data());
    benchmark::ClobberMemory();
    return true;
  };
}

#if VELLUMOR_BENCH_QT
Operation QStringToUpperOp() {
  auto src = std::make_shared<QString>(
      QString::fromUtf16(Text().data(), static_cast<qsizetype>(Text().size())));
  return [src] {
    QString up = src->toUpper();
    benchmark::DoNotOptimize(up.constData());
    return true;
  };
}
#endif

// Reading the source and writing the result, as the click converts the
// editor's text into WorkText, and as Memcpy and u_strToUpper do.
Operation ModeOp(const std::u16string& src, int mode) {
  auto dst = std::make_shared<std::u16string>(src.size(), u'\0');
  return [dst, &src, mode] {
    ConvertCase(mode, src, dst->data());
    benchmark::DoNotOptimize(dst->data());
    benchmark::ClobberMemory();
    return true;
  };
}

// The pass in place, as the click runs it on the text read from the editor
// with the list of the click before, whose tables the pass has kept. On this
// corpus its result upper-cases back to the text it started from, so every
// later pass finds the same words and writes the same units, and the text
// need not be restored between iterations (which would time a copy).
Operation ExclusionOp(std::vector<std::u16string> items) {
  auto text = std::make_shared<std::u16string>(Converted());
  auto list = std::make_shared<const std::vector<std::u16string>>(std::move(items));
  ApplyExclusions(*text, *list);
  return [text, list] {
    ApplyExclusions(*text, *list);
    benchmark::DoNotOptimize(text->data());
    benchmark::ClobberMemory();
    return true;
  };
}

// The list's tables alone: what the first click after the list has changed
// spends on top of Exclusion/N. Two lists that differ in their last item take
// turns, so that every pass builds its tables, on a text of one delimiter,
// which holds no word to look up. Not an empty text, which the pass could one
// day answer before it builds anything.
Operation ExclusionTablesOp(size_t count) {
  auto list = std::make_shared<std::vector<std::u16string>>(MakeExclusionList(count));
  auto other = std::make_shared<std::vector<std::u16string>>(*list);
  other->back() += u"x";
  auto turn = std::make_shared<bool>(false);
  return [list, other, turn] {
    std::u16string stop = u".";
    ApplyExclusions(stop, *turn ? *other : *list);
    *turn = !*turn;
    benchmark::ClobberMemory();
    return true;
  };
}

Operation StatusOp() {
  return [] {
    std::u16string status = StatusText(Text());
    benchmark::DoNotOptimize(status.data());
    return true;
  };
}

// A benchmark's name, how its work is made, whether the work keeps state
// from its last run that another one replaces (see Batched), and how many
// bytes one run processes (0: not a rate).
struct Work {
  std::string name;
  std::function<Operation()> make;
  bool warmEach = false;
  size_t bytes = 0;
};

std::vector<Work>& Works() {
  static std::vector<Work> works;
  return works;
}

// Each work's operation is made once, when first timed, and kept: the
// benchmark library's run and the paired goals time the same buffers.
const Operation& OperationOf(const Work& w) {
  static std::map<std::string, Operation> made;
  auto it = made.find(w.name);
  if (it == made.end()) it = made.emplace(w.name, w.make()).first;
  return it->second;
}

const Work* FindWork(const std::string& name) {
  for (const Work& w : Works())
    if (w.name == name) return &w;
  return nullptr;
}

void RunWork(benchmark::State& state, const Work* w) {
  const Operation& op = OperationOf(*w);
  for (auto _ : state) {
    if (!op()) return state.SkipWithError("the operation failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w->bytes));
}

void AddWorks() {
  auto add = [](std::string name, std::function<Operation()> make, size_t bytes,
                bool warmEach = false) {
    Works().push_back({std::move(name), std::move(make), warmEach, bytes});
  };
  const size_t bytes = Bytes();
  add("Memcpy", MemcpyOp, bytes);
  add("IcuStrToUpper", IcuWholeTextOp<u_strToUpper>, bytes);
  add("IcuStrToLower", IcuWholeTextOp<u_strToLower>, bytes);
  add("IcuPerUnit", IcuPerUnitOp, bytes);
#if VELLUMOR_BENCH_QT
  add("QStringToUpper", QStringToUpperOp, bytes);
#endif
  const std::pair<const char*, int> modes[] = {{"sentence", kSentenceCase},
                                               {"lower", kLowerCase},
                                               {"upper", kUpperCase},
                                               {"title", kTitleCase},
                                               {"toggle", kToggleCase}};
  for (const auto& m : modes) {
    const int mode = m.second;
    add(
        std::string("Mode/") + m.first, [mode] { return ModeOp(Text(), mode); }, bytes);
    add(
        std::string("Mode/") + m.first + "/world", [mode] { return ModeOp(WorldText(), mode); },
        bytes);
  }
  // Exclusion/N: the list a user keeps, MakeKeptExclusionList; up to 1 000
  // items those are the corpus's words and phrases, beyond that mostly
  // items this text seldom holds. ExclusionDense/10000: 10 000 items of the
  // corpus's words and their pairs, which the text is full of.
  for (size_t n : {1, 100, 1000, 10000}) {
    add(
        "Exclusion/" + std::to_string(n), [n] { return ExclusionOp(MakeKeptExclusionList(n)); },
        bytes, true);
  }
  add(
      "ExclusionDense/10000", [] { return ExclusionOp(MakeExclusionList(10000)); }, bytes, true);
  for (size_t n : {1000, 10000})
    add(
        "ExclusionTables/" + std::to_string(n), [n] { return ExclusionTablesOp(n); }, 0);
  add("Status", StatusOp, bytes);
}

struct Goal {
  std::string numerator;
  std::string denominator;
  bool atMost;  // ratio <= limit, else ratio >= limit
  double limit;
};

std::vector<Goal> Goals() {
  std::vector<Goal> goals;
  for (const char* m : {"lower", "upper", "toggle"}) {
    goals.push_back({std::string("Mode/") + m, "Memcpy", true, 3});
    goals.push_back({"IcuStrToUpper", std::string("Mode/") + m, false, 5});
  }
  for (const char* m : {"sentence", "title"}) {
    goals.push_back({std::string("Mode/") + m, "Memcpy", true, 5});
    goals.push_back({"IcuStrToUpper", std::string("Mode/") + m, false, 2.5});
  }
  for (const char* m : {"lower", "upper", "toggle"})
    goals.push_back({std::string("Mode/") + m + "/world", "Memcpy", true, 3});
  for (const char* m : {"sentence", "title"})
    goals.push_back({std::string("Mode/") + m + "/world", "Memcpy", true, 5});
  goals.push_back({"IcuStrToLower", "Mode/lower", false, 5});
  goals.push_back({"IcuPerUnit", "Mode/upper", false, 10});
  goals.push_back({"Exclusion/1000", "Exclusion/1", true, 3});
  goals.push_back({"Exclusion/10000", "Exclusion/1000", true, 1.3});
  goals.push_back({"ExclusionDense/10000", "Memcpy", true, 60});
  goals.push_back({"Status", "Memcpy", true, 5});
  return goals;
}

// The core's operations take milliseconds: more pairs cost little.
constexpr int kCorePairs = 21;

// The goals whose two sides the command line's filter selects, each timed
// in pairs of its own.
void PrintGoals() {
  PrintPairedHeading();
  for (const Goal& g : Goals()) {
    if (!Selected(g.numerator) || !Selected(g.denominator)) continue;
    const Work* a = FindWork(g.numerator);
    const Work* b = FindWork(g.denominator);
    const std::string what = g.numerator + " / " + g.denominator;
    Paired p;
    if (a && b) {
      const Batched sa(OperationOf(*a), a->warmEach);
      const Batched sb(OperationOf(*b), b->warmEach);
      p = TimePaired(sa, sb, kCorePairs);
    }
    PrintPairedGoal(p, what, g.atMost, g.limit);
  }
}

void Register() {
  for (const Work& w : Works())
    benchmark::RegisterBenchmark(w.name.c_str(), RunWork, &w)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  // The table is for information, one run of each; the goals time their
  // sides again, in pairs (PrintGoals).
  std::vector<std::string> defaults;
  vellumor::bench::BenchmarkArguments args;
  if (!vellumor::bench::InitializeBenchmarks(argc, argv, defaults, args)) return 1;

  const auto start = std::chrono::steady_clock::now();
  const size_t units = vellumor::bench::Text().size();
  vellumor::bench::WorldText();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("corpus: %zu UTF-16 code units (%zu bytes), both texts generated in %.0f ms\n", units,
              units * sizeof(char16_t), ms);
  std::fflush(stdout);

  vellumor::bench::AddWorks();
  vellumor::bench::Register();
  benchmark::RunSpecifiedBenchmarks();
  vellumor::bench::PrintGoals();
  benchmark::Shutdown();
  return 0;
}
