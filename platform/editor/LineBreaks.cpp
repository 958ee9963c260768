#include "platform/editor/LineBreaks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellumor::linebreaks {
namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
constexpr char16_t ParagraphSeparator = u'\u2029';

inline bool IsBreak(char16_t c) {
  // One comparison rules out almost every code unit of ordinary text.
  return (c <= LF && c == LF) || c == CR ||
         (c >= ParagraphSeparator && (c == ParagraphSeparator || c == u'\uFDD0' || c == u'\uFDD1'));
}

// What the scans below look for. A whole document goes through them on every
// conversion and every copy, and its breaks are a line apart, so eight units
// are ruled out at a time where the processor allows.
enum class Find { Break, Paragraph, Cr, CrOrLf, Nul };

template <Find kind>
inline bool Matches(char16_t c) {
  if constexpr (kind == Find::Break) return IsBreak(c);
  if constexpr (kind == Find::Paragraph) return c == ParagraphSeparator;
  if constexpr (kind == Find::Cr) return c == CR;
  if constexpr (kind == Find::CrOrLf) return c == CR || c == LF;
  return c == u'\0';
}

// The first position from `from` on whose unit matches, or n.
template <Find kind>
size_t Next(const char16_t* s, size_t from, size_t n) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi16(CR);
  const __m128i lf = _mm_set1_epi16(LF);
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hit;
    if constexpr (kind == Find::Break) {
      // U+FDD0 and U+FDD1 differ in the lowest bit only.
      const __m128i frame = _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(1)),
                                            _mm_set1_epi16(static_cast<short>(0xFDD1)));
      hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                       _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(ParagraphSeparator)), frame));
    } else if constexpr (kind == Find::Paragraph) {
      hit = _mm_cmpeq_epi16(v, _mm_set1_epi16(ParagraphSeparator));
    } else if constexpr (kind == Find::Cr) {
      hit = _mm_cmpeq_epi16(v, cr);
    } else if constexpr (kind == Find::CrOrLf) {
      hit = _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf));
    } else {
      hit = _mm_cmpeq_epi16(v, _mm_setzero_si128());
    }
    if (const int mask = _mm_movemask_epi8(hit))
      return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
  }
#endif
  for (; i < n; ++i) {
    if (Matches<kind>(s[i])) return i;
  }
  return n;
}

// Every unit that matches becomes CR LF, except a CR LF already in place. A
// CR LF stays inside the run, so a text that has CR LF breaks only (what the
// editor gives out) is one scan and one copy. growth is what to reserve
// beyond the text's own size.
template <Find kind>
std::u16string BreaksToCrLf(std::u16string_view text, size_t growth = 16) {
  std::u16string out;
  out.reserve(text.size() + growth);
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t run = 0;
  size_t i = 0;
  while ((i = Next<kind>(s, i, n)) < n) {
    if (s[i] == CR && i + 1 < n && s[i + 1] == LF) {
      i += 2;
      continue;
    }
    out.append(s + run, i - run);
    out.append(u"\r\n", 2);
    run = ++i;
  }
  out.append(s + run, n - run);
  return out;
}

}  // namespace

std::u16string ToCrLf(std::u16string_view text) { return BreaksToCrLf<Find::Break>(text); }

bool InCrLfForm(std::u16string_view text) {
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while ((i = Next<Find::Break>(s, i, n)) < n) {
    if (s[i] != CR || i + 1 >= n || s[i + 1] != LF) return false;
    i += 2;
  }
  return true;
}

CrLfText::CrLfText(std::u16string&& text)
    : text_(InCrLfForm(text) ? std::move(text) : ToCrLf(text)) {}

std::u16string FromParagraphs(const QString& raw, qsizetype breaks) {
  // Each U+2029 grows by one unit, so the reserve is exact.
  return BreaksToCrLf<Find::Paragraph>(View(raw), static_cast<size_t>(breaks));
}

QString ToLf(std::u16string_view text) {
  // The result is never longer than the text: written in place, then cut.
  QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  char16_t* d = reinterpret_cast<char16_t*>(out.data());
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t w = 0;
  size_t run = 0;
  size_t i = 0;
  while ((i = Next<Find::Cr>(s, i, n)) < n) {
    std::memcpy(d + w, s + run, (i - run) * sizeof(char16_t));
    w += i - run;
    d[w++] = LF;
    i += i + 1 < n && s[i + 1] == LF ? 2 : 1;
    run = i;
  }
  std::memcpy(d + w, s + run, (n - run) * sizeof(char16_t));
  w += n - run;
  out.truncate(static_cast<qsizetype>(w));
  return out;
}

std::u16string FromClipboard(const QString& text) {
  std::u16string_view in = View(text);
  in = in.substr(0, Next<Find::Nul>(in.data(), 0, in.size()));
  return BreaksToCrLf<Find::CrOrLf>(in);
}

}  // namespace vellumor::linebreaks
