/*
 * Pairs the five case modes with loops for each instruction set and picks the set that conversions
 * use. The vector loops take whole blocks of eight units and leave the rest to the scalar loops,
 * which also make up the portable set. The first request for the active set asks the processor
 * what it can run and takes the last set found; a later call may replace that choice.
 */
#include "core/CaseKernelSet.h"

#include <cstring>

#include "core/CaseKernels.h"
#include "core/CaseModes.h"

namespace vellumor::detail {

namespace {

void SentencePortable(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  // For n below 2 the head returns n, and SentenceRun leaves before it looks two units back.
  SentenceRun(t, src, dst, SentenceHead(t, src, dst, n), n);
}
void LowerPortable(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  MapRun(t.mapped[kLow], src, dst, 0, n);
}
void UpperPortable(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  MapRun(t.mapped[kUp], src, dst, 0, n);
}
void TitlePortable(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  TitleRun(t, src, dst, 0, n, false);
}
void TogglePortable(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  ToggleRun(t, src, dst, 0, n);
}

#if VELLUMOR_X86
template <int kWhich>
void MapSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) MapStep8(kWhich, t, src, dst, i);
  MapRun(t.mapped[kWhich], src, dst, i, n);
}

void ToggleSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) ToggleStep8(t, src, dst, i);
  ToggleRun(t, src, dst, i, n);
}

void SentenceSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  // Each step also loads from i - 2, so blocks start after the head: with n = 20 they start at 2
  // and 10, and SentenceRun does 18 and 19.
  size_t i = SentenceHead(t, src, dst, n);
  for (; i + 8 <= n; i += 8) SentenceStep8(t, src, dst, i);
  SentenceRun(t, src, dst, i, n);
}

void TitleSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  // Nothing precedes the text, so a letter at its start is raised. The state passes through the
  // blocks into the tail, so a word cut by a block edge goes on in lower case.
  bool prev = false;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) prev = TitleStep8(t, src, dst, i, prev);
  TitleRun(t, src, dst, i, n, prev);
}
#endif

// The order of the sets in RunnableCaseKernels: slowest first.
struct Runnable {
  const CaseKernelSet* sets[3];
  size_t count = 0;
};

Runnable FindRunnable() {
  Runnable r{};
  r.sets[r.count++] = &kPortableKernels;
#if VELLUMOR_X86
  r.sets[r.count++] = &kSse2Kernels;
#endif
#if VELLUMOR_X86 && VELLUMOR_AVX2_KERNELS
  // Fills in what __builtin_cpu_supports reads, in case this runs before the runtime's own
  // start-up has done so.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) r.sets[r.count++] = &kAvx2Kernels;
#endif
  return r;
}

const Runnable& Runnables() {
  static const Runnable runnable = FindRunnable();
  return runnable;
}

// The fastest runnable set until the tests choose another. Made on first
// use, so that a conversion from another file's static initialiser finds it.
const CaseKernelSet*& Active() {
  static const CaseKernelSet* active = Runnables().sets[Runnables().count - 1];
  return active;
}

}  // namespace

// The sets below list their loops in this order, and the mode is used directly as the index.
static_assert(kSentenceCase == 0 && kLowerCase == 1 && kUpperCase == 2 && kTitleCase == 3 &&
              kToggleCase == 4);

const CaseKernelSet kPortableKernels = {
    "portable", {SentencePortable, LowerPortable, UpperPortable, TitlePortable, TogglePortable}};
#if VELLUMOR_X86
const CaseKernelSet kSse2Kernels = {
    "sse2", {SentenceSse2, MapSse2<kLow>, MapSse2<kUp>, TitleSse2, ToggleSse2}};
#endif

std::span<const CaseKernelSet* const> RunnableCaseKernels() {
  const Runnable& r = Runnables();
  return {r.sets, r.count};
}

const CaseKernelSet& ActiveCaseKernels() { return *Active(); }
void UseCaseKernels(const CaseKernelSet& kernels) { Active() = &kernels; }

void ConvertCaseWith(const CaseKernelSet& kernels, int mode, std::u16string_view text,
                     char16_t* dst) {
  const char16_t* src = text.data();
  const size_t n = text.size();
  if (mode < kSentenceCase || mode > kToggleCase) {
    // An unknown mode leaves the text as it is; in place there is nothing to copy, and an empty
    // view may hold a null pointer.
    if (dst != src && n) std::memcpy(dst, src, n * sizeof(char16_t));
    return;
  }
  kernels.byMode[mode](Tables(), src, dst, n);
}

}  // namespace vellumor::detail
