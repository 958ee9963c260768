/*
 * Converts line breaks between CR LF and the forms Qt's documents and the clipboard use. Each
 * function makes one pass, copying the stretch since the last break in one piece and writing the
 * new break after it. What follows the last break is appended at the end, so a text need not end
 * in one.
 */
#include "LineBreaks.h"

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

}  // namespace

std::u16string ToCrLf(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 16);
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  const char16_t* run = p;
  while (p != end) {
    if (!IsBreak(*p)) {
      ++p;
      continue;
    }
    out.append(run, p);
    // CR LF counts as one break, but CR CR LF as two; the end test comes before p[1] is read.
    if (*p == CR && p + 1 != end && p[1] == LF) ++p;
    ++p;
    out.append(u"\r\n", 2);
    run = p;
  }
  out.append(run, end);
  return out;
}

std::u16string FromParagraphs(const QString& raw, qsizetype breaks) {
  std::u16string out;
  // Each separator grows from one unit to two, so with breaks as their exact count, 4 units
  // holding 1 separator reserve 5.
  out.reserve(static_cast<size_t>(raw.size() + breaks));
  const std::u16string_view in = View(raw);
  size_t run = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != ParagraphSeparator) continue;
    out.append(in.substr(run, i - run));
    out.append(u"\r\n", 2);
    run = i + 1;
  }
  out.append(in.substr(run));
  return out;
}

QString ToLf(std::u16string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A lone LF is already in the target form and stays inside the run.
    if (c != CR) continue;
    out.append(reinterpret_cast<const QChar*>(text.data() + run), static_cast<qsizetype>(i - run));
    out.append(QChar(LF));
    if (i + 1 < text.size() && text[i + 1] == LF) ++i;
    run = i + 1;
  }
  out.append(reinterpret_cast<const QChar*>(text.data() + run),
             static_cast<qsizetype>(text.size() - run));
  return out;
}

std::u16string FromClipboard(const QString& text) {
  std::u16string_view in = View(text);
  // Cutting before the loop keeps breaks after the zero unit out of the result.
  if (const size_t nul = in.find(u'\0'); nul != std::u16string_view::npos) in = in.substr(0, nul);
  std::u16string out;
  out.reserve(in.size() + 16);
  size_t run = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    if (c != CR && c != LF) continue;
    out.append(in.substr(run, i - run));
    out.append(u"\r\n", 2);
    if (c == CR && i + 1 < in.size() && in[i + 1] == LF) ++i;
    run = i + 1;
  }
  out.append(in.substr(run));
  return out;
}

}  // namespace vellumor::linebreaks
