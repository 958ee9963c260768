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
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Corpus.h"
#include "bench/GoalLine.h"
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

void Memcpy(benchmark::State& state) {
  const std::u16string& src = Text();
  std::u16string dst(src.size(), u'\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), Bytes());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes()));
}

// ICU's whole-text mappings (u_strToUpper, u_strToLower): full, context-
// sensitive case mapping, which may lengthen the text (ß becomes SS).
using IcuWholeTextMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*,
                                        UErrorCode*);

template <IcuWholeTextMapping Map>
void IcuWholeText(benchmark::State& state) {
  const std::u16string& src = Text();
  std::vector<UChar> dst(src.size() * 3 + 16);
  for (auto _ : state) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t len = Map(dst.data(), static_cast<int32_t>(dst.size()),
                            reinterpret_cast<const UChar*>(src.data()),
                            static_cast<int32_t>(src.size()), "", &error);
    if (U_FAILURE(error)) {
      state.SkipWithError(u_errorName(error));
      break;
    }
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes()));
}

// The work upper case does, done with ICU's simple mapping one code unit at
// a time: the yardstick that does the same job.
void IcuPerUnit(benchmark::State& state) {
  const std::u16string& src = Text();
  std::u16string dst(src.size(), u'\0');
  for (auto _ : state) {
    for (size_t i = 0; i < src.size(); ++i) {
      const char16_t c = src[i];
      const UChar32 m = (c >= 0xD800 && c <= 0xDFFF) ? c : u_toupper(c);
      dst[i] = m <= 0xFFFF ? static_cast<char16_t>(m) : c;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes()));
}

#if VELLUMOR_BENCH_QT
void QStringToUpper(benchmark::State& state) {
  const QString src = QString::fromUtf16(Text().data(), static_cast<qsizetype>(Text().size()));
  for (auto _ : state) {
    QString up = src.toUpper();
    benchmark::DoNotOptimize(up.constData());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes()));
}
#endif

// Reading the source and writing the result, as the click converts the
// editor's text into WorkText, and as Memcpy and u_strToUpper do.
void ModeOn(benchmark::State& state, const std::u16string& src, int mode) {
  std::u16string dst(src.size(), u'\0');
  for (auto _ : state) {
    ConvertCase(mode, src, dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * sizeof(char16_t)));
}

void Mode(benchmark::State& state, int mode) { ModeOn(state, Text(), mode); }
void ModeWorld(benchmark::State& state, int mode) { ModeOn(state, WorldText(), mode); }

// The pass in place, as the click runs it on the text read from the editor
// with the list of the click before, whose tables the pass has kept. On this
// corpus its result upper-cases back to the text it started from, so every
// later pass finds the same words and writes the same units, and the text
// need not be restored between iterations (which would time a copy).
void ExclusionWith(benchmark::State& state, const std::vector<std::u16string>& list) {
  std::u16string text = Converted();
  ApplyExclusions(text, list);
  for (auto _ : state) {
    ApplyExclusions(text, list);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes()));
}

void Exclusion(benchmark::State& state) {
  ExclusionWith(state, MakeExclusionList(static_cast<size_t>(state.range(0))));
}

// A list of 10 000 whose hits are those of the 1 000-item list: that list,
// then 9 000 more items the text does not hold. Beside Exclusion/1000 it
// shows what the length of a list costs, apart from how much of the text it
// matches. Not a goal line.
void ExclusionMostlyAbsent(benchmark::State& state) {
  std::vector<std::u16string> list = MakeExclusionList(static_cast<size_t>(state.range(0)));
  for (size_t i = 1000; i < list.size(); ++i) {
    // The list generator's own mark for a word this text never holds,
    // joined into one word so that no part of a phrase is found either.
    std::u16string absent = u"zq";
    for (char16_t c : list[i])
      if (!IsExclusionDelimiter(c)) absent.push_back(c);
    list[i] = std::move(absent);
  }
  ExclusionWith(state, list);
}

// The list's tables alone: what the first click after the list has changed
// spends on top of Exclusion/N. Two lists that differ in their last item take
// turns, so that every pass builds its tables, on a text of one delimiter,
// which holds no word to look up. Not an empty text, which the pass could one
// day answer before it builds anything.
void ExclusionTables(benchmark::State& state) {
  const std::vector<std::u16string> list = MakeExclusionList(static_cast<size_t>(state.range(0)));
  std::vector<std::u16string> other = list;
  other.back() += u"x";
  std::u16string stop = u".";
  bool turn = false;
  for (auto _ : state) {
    ApplyExclusions(stop, turn ? other : list);
    turn = !turn;
    benchmark::ClobberMemory();
  }
}

void Status(benchmark::State& state) {
  const std::u16string& text = Text();
  for (auto _ : state) {
    std::u16string status = StatusText(text);
    benchmark::DoNotOptimize(status.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes()));
}

struct Goal {
  std::string numerator;
  std::string denominator;
  bool atMost;  // ratio <= limit, else ratio >= limit
  double limit;
};

void PrintGoals(const GoalReporter& r) {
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
  goals.push_back({"Exclusion/10000", "Exclusion/1", true, 3});
  goals.push_back({"Status", "Memcpy", true, 5});

  std::printf("\nGoals (fastest of the repetitions, ratios within this run):\n");
  for (const Goal& g : goals) {
    const std::string what = g.numerator + " / " + g.denominator;
    const double a = r.Time(g.numerator);
    const double b = r.Time(g.denominator);
    if (a <= 0 || b <= 0) {
      std::printf("      -  %-32s not measured\n", what.c_str());
      continue;
    }
    PrintGoalLine(a / b, what, g.atMost, g.limit);
  }
  std::fflush(stdout);
}

void Register() {
  auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
  ms(benchmark::RegisterBenchmark("Memcpy", Memcpy));
  ms(benchmark::RegisterBenchmark("IcuStrToUpper", IcuWholeText<u_strToUpper>));
  ms(benchmark::RegisterBenchmark("IcuStrToLower", IcuWholeText<u_strToLower>));
  ms(benchmark::RegisterBenchmark("IcuPerUnit", IcuPerUnit));
#if VELLUMOR_BENCH_QT
  ms(benchmark::RegisterBenchmark("QStringToUpper", QStringToUpper));
#endif
  struct ModeNames {
    const char* name;
    const char* world;
    int mode;
  };
  const ModeNames modes[] = {{"Mode/sentence", "Mode/sentence/world", kSentenceCase},
                             {"Mode/lower", "Mode/lower/world", kLowerCase},
                             {"Mode/upper", "Mode/upper/world", kUpperCase},
                             {"Mode/title", "Mode/title/world", kTitleCase},
                             {"Mode/toggle", "Mode/toggle/world", kToggleCase}};
  for (const auto& m : modes) ms(benchmark::RegisterBenchmark(m.name, Mode, m.mode));
  for (const auto& m : modes) ms(benchmark::RegisterBenchmark(m.world, ModeWorld, m.mode));
  ms(benchmark::RegisterBenchmark("Exclusion", Exclusion)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000));
  ms(benchmark::RegisterBenchmark("ExclusionTables", ExclusionTables)->Arg(1000)->Arg(10000));
  ms(benchmark::RegisterBenchmark("ExclusionMostlyAbsent", ExclusionMostlyAbsent)->Arg(10000));
  ms(benchmark::RegisterBenchmark("Status", Status));
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  // Five repetitions unless told otherwise: the goals use the fastest. They
  // take turns with the other benchmarks' in a random order, so that a spell
  // of load from outside falls on one repetition of several benchmarks, not
  // on every repetition of one: a goal's two sides are then timed at the same
  // times of the run, as far as the run can make them.
  std::vector<std::string> defaults = {"--benchmark_repetitions=5",
                                       "--benchmark_enable_random_interleaving=true"};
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

  vellumor::bench::Register();
  vellumor::bench::GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vellumor::bench::PrintGoals(reporter);
  benchmark::Shutdown();
  return 0;
}
