// The line-break conversions scan eight units at a time; a slip at the edge
// of a block or at the end of a text would drop or double a break somewhere
// in a long document. Each conversion is checked against a plain unit-by-unit
// statement of the same rule, on random texts dense with breaks and near
// misses, at every length around the block size.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <random>
#include <string>

#include "platform/editor/LineBreaks.h"

namespace vellumor::linebreaks {
namespace {

using namespace std::string_view_literals;

bool IsBreakUnit(char16_t c) {
  return c == u'\r' || c == u'\n' || c == u'\u2029' || c == u'\uFDD0' || c == u'\uFDD1';
}

// Every break (CR LF counting as one) becomes CR LF; with onlyCrLf, only CR
// and LF count as breaks.
std::u16string Breaks(std::u16string_view in, const std::u16string& to, bool onlyCrLf) {
  std::u16string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    const bool isBreak = onlyCrLf ? (c == u'\r' || c == u'\n') : IsBreakUnit(c);
    if (!isBreak) {
      out += c;
      continue;
    }
    if (c == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n') ++i;
    out += to;
  }
  return out;
}

std::u16string ReferenceToCrLf(std::u16string_view in) { return Breaks(in, u"\r\n", false); }

std::u16string ReferenceToLf(std::u16string_view in) {
  std::u16string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != u'\r') {
      out += in[i];
      continue;
    }
    if (i + 1 < in.size() && in[i + 1] == u'\n') ++i;
    out += u'\n';
  }
  return out;
}

std::u16string ReferenceFromClipboard(std::u16string_view in) {
  const size_t nul = in.find(u'\0');
  return Breaks(in.substr(0, nul == std::u16string_view::npos ? in.size() : nul), u"\r\n", true);
}

// A text document's raw text: only U+2029 separates its lines.
std::u16string ReferenceFromParagraphs(std::u16string_view in) {
  std::u16string out;
  for (const char16_t c : in) {
    if (c == u'\u2029')
      out += u"\r\n";
    else
      out += c;
  }
  return out;
}

qsizetype Paragraphs(std::u16string_view in) { return std::count(in.begin(), in.end(), u'\u2029'); }

// Breaks, units next to them in value (U+FDCF, U+FDD2, U+2028, VT, FF),
// NUL, surrogates and plain letters.
std::u16string RandomText(std::mt19937& rng, size_t length) {
  static constexpr char16_t kUnits[] = {u'a',
                                        u'b',
                                        u'\r',
                                        u'\n',
                                        u'\u2029',
                                        u'\uFDD0',
                                        u'\uFDD1',
                                        u'\uFDCF',
                                        u'\uFDD2',
                                        u'\u2028',
                                        u'\v',
                                        u'\f',
                                        u'\0',
                                        u'\t',
                                        u'\xD0',
                                        char16_t{0xD83D},
                                        char16_t{0xDE00},
                                        u'\u4E2D',
                                        u'\x0D0A'};
  std::uniform_int_distribution<size_t> letter(0, 9);
  std::uniform_int_distribution<size_t> any(0, std::size(kUnits) - 1);
  std::u16string s;
  for (size_t i = 0; i < length; ++i) s += kUnits[letter(rng) < 6 ? letter(rng) % 2 : any(rng)];
  return s;
}

TEST(LineBreaks, ConversionsAgreeWithTheUnitByUnitRuleAtEveryLength) {
  std::mt19937 rng(20240611);
  for (size_t length = 0; length <= 70; ++length) {
    for (int round = 0; round < 200; ++round) {
      const std::u16string text = RandomText(rng, length);
      ASSERT_EQ(ToCrLf(text), ReferenceToCrLf(text)) << "length " << length;
      ASSERT_EQ(View(ToLf(text)), ReferenceToLf(text)) << "length " << length;
      const QString clip = QString::fromStdU16String(text);
      ASSERT_EQ(FromClipboard(clip), ReferenceFromClipboard(text)) << "length " << length;
      ASSERT_EQ(FromParagraphs(clip, Paragraphs(text)), ReferenceFromParagraphs(text))
          << "length " << length;
    }
  }
}

TEST(LineBreaks, LongTextsWithBreaksOnlyAtBlockEdges) {
  // One break per block at each possible offset, and a break as the very
  // first and very last unit.
  for (size_t offset = 0; offset < 8; ++offset) {
    for (const std::u16string_view brk :
         {u"\r\n"sv, u"\r"sv, u"\n"sv, u"\u2029"sv, u"\uFDD1"sv, u"\0"sv}) {
      std::u16string text(1000, u'x');
      for (size_t i = offset; i + 1 < text.size(); i += 8) text.replace(i, 1, brk);
      text.insert(0, brk);
      text += brk;
      EXPECT_EQ(ToCrLf(text), ReferenceToCrLf(text));
      EXPECT_EQ(View(ToLf(text)), ReferenceToLf(text));
      EXPECT_EQ(FromClipboard(QString::fromStdU16String(text)), ReferenceFromClipboard(text));
      EXPECT_EQ(FromParagraphs(QString::fromStdU16String(text), Paragraphs(text)),
                ReferenceFromParagraphs(text));
      EXPECT_EQ(InCrLfForm(text), ReferenceToCrLf(text) == text);
      // A text that went through the conversion is in the form.
      EXPECT_TRUE(InCrLfForm(ToCrLf(text)));
    }
  }
}

}  // namespace
}  // namespace vellumor::linebreaks
