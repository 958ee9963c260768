/*
 * Converts UTF-16 text between the case modes, one unit in and one unit out, and applies a mode to
 * a whole editor. ConvertCase sends each request to the AVX2 kernels if the processor flag is set,
 * otherwise to SSE2 loops, or to the scalar loops where SSE2 is not built in. ChangeCase converts
 * a copy of the editor's text into the shared WorkText, and only then empties and refills the
 * editor.
 */
#include "core/CaseModes.h"

#include <cstring>
#include <utility>

#include "core/CaseKernels.h"
#include "core/Dispatch.h"
#include "core/ExclusionPass.h"
#include "core/UnitTables.h"

namespace vellumor {

int LastCaseMode = -1;
// Overwritten by each ChangeCase and kept afterwards, so a view into it lasts only until the next
// call.
std::u16string WorkText;

using detail::Tables;
using detail::UnitTables;

bool IsLetterUnit(char16_t c) { return Tables().flags[c] & detail::kLetter; }
bool IsSentenceBreakChar(char16_t c) { return Tables().flags[c] & detail::kSentenceBreak; }
bool InToggleUpperSet(char16_t c) { return Tables().flags[c] & detail::kToggleUpper; }
bool InToggleLowerSet(char16_t c) { return Tables().flags[c] & detail::kToggleLower; }

namespace {

#if VELLUMOR_X86 && VELLUMOR_AVX2_KERNELS
bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
// Zero before this initialiser runs, so a conversion made from an earlier static initialiser
// simply takes the SSE2 path.
bool wideVectors = CpuHasAvx2();
#endif

#if VELLUMOR_X86
void MapSse2(int which, const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) detail::MapStep8(which, t, src, dst, i);
  detail::MapRun(t.mapped[which], src, dst, i, n);
}

void ToggleSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) detail::ToggleStep8(t, src, dst, i);
  detail::ToggleRun(t, src, dst, i, n);
}

// SentenceStep8 reads back to i - 2, so SentenceHead must do the first two units. With 20 units,
// the blocks start at 2 and 10 and SentenceRun finishes 18 and 19.
void SentenceSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  size_t i = detail::SentenceHead(t, src, dst, n);
  for (; i + 8 <= n; i += 8) detail::SentenceStep8(t, src, dst, i);
  detail::SentenceRun(t, src, dst, i, n);
}

void TitleSse2(const UnitTables& t, const char16_t* src, char16_t* dst, size_t n) {
  bool prev = false;
  size_t i = 0;
  // The result must be carried on: it tells the next block, and then the tail, whether a word is
  // still open across the boundary.
  for (; i + 8 <= n; i += 8) prev = detail::TitleStep8(t, src, dst, i, prev);
  detail::TitleRun(t, src, dst, i, n, prev);
}
#endif

}  // namespace

namespace detail {

#if VELLUMOR_X86 && VELLUMOR_AVX2_KERNELS
bool WideVectors() { return wideVectors; }
// Asking for wide vectors on a processor without AVX2 leaves them off.
void UseWideVectors(bool on) { wideVectors = on && CpuHasAvx2(); }
#else
bool WideVectors() { return false; }
void UseWideVectors(bool) {}
#endif

}  // namespace detail

// dst needs room for text.size() units and may be the text's own storage.
void ConvertCase(int mode, std::u16string_view text, char16_t* dst) {
  const UnitTables& t = Tables();
  const char16_t* src = text.data();
  const size_t n = text.size();
  if (mode < kSentenceCase || mode > kToggleCase) {
    // An unknown mode still fills dst, with the text unchanged.
    if (dst != src && n) std::memcpy(dst, src, n * sizeof(char16_t));
    return;
  }
#if VELLUMOR_X86 && VELLUMOR_AVX2_KERNELS
  if (wideVectors) {
    detail::ConvertAvx2(mode, t, src, dst, n);
    return;
  }
#endif
  switch (mode) {
#if VELLUMOR_X86
    case kSentenceCase:
      SentenceSse2(t, src, dst, n);
      return;
    case kLowerCase:
      MapSse2(detail::kLow, t, src, dst, n);
      return;
    case kUpperCase:
      MapSse2(detail::kUp, t, src, dst, n);
      return;
    case kTitleCase:
      TitleSse2(t, src, dst, n);
      return;
    case kToggleCase:
      ToggleSse2(t, src, dst, n);
      return;
#else
    case kSentenceCase:
      detail::SentenceRun(t, src, dst, detail::SentenceHead(t, src, dst, n), n);
      return;
    case kLowerCase:
      detail::MapRun(t.mapped[detail::kLow], src, dst, 0, n);
      return;
    case kUpperCase:
      detail::MapRun(t.mapped[detail::kUp], src, dst, 0, n);
      return;
    case kTitleCase:
      detail::TitleRun(t, src, dst, 0, n, false);
      return;
    case kToggleCase:
      detail::ToggleRun(t, src, dst, 0, n);
      return;
#endif
  }
}

void ApplyCaseMode(int mode, std::u16string& text) { ConvertCase(mode, text, text.data()); }

void ToUpperInPlace(std::u16string& text) { ConvertCase(kUpperCase, text, text.data()); }
void ToLowerInPlace(std::u16string& text) { ConvertCase(kLowerCase, text, text.data()); }

// Drops trailing units up to U+0020, so "a \r\n" becomes "a" but a final U+00A0 stays. The result
// views the caller's storage.
std::u16string_view TrimRight(std::u16string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] < 0x21) --n;
  return text.substr(0, n);
}

void ChangeCase(TextEditor& editor, int mode, std::span<const std::u16string> exclusions) {
  // Everything that can fail before the editor is touched comes first.
  Tables();
  const std::u16string original = editor.text();
  // Resizing without clearing first keeps the old units in place, so a text
  // of the same length as last time costs no fill before the conversion.
  WorkText.resize(original.size());
  ConvertCase(mode, original, WorkText.data());

  try {
    editor.clear();
    // Set only once clear() has succeeded, and not reset if a later step throws.
    LastCaseMode = mode;
    editor.addLine(TrimRight(WorkText));
    if (!exclusions.empty()) RunExclusionPass(editor, exclusions);
  } catch (...) {
    // A conversion must never cost the user the text: put it back, then let
    // the error be reported. If even that fails, the first error is the one
    // worth showing.
    try {
      editor.setText(original);
    } catch (...) {
    }
    // The inner handler has ended by here, so this rethrows the first error.
    throw;
  }
}

}  // namespace vellumor
