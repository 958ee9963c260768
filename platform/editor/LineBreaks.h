#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <utility>

// Line-break conversions at the editor's and the clipboard's boundaries.
namespace vellumor::linebreaks {

// Every CR LF, lone CR, lone LF, U+2029 (and the document's frame markers
// U+FDD0, U+FDD1, which a text document also takes for breaks) becomes CR LF.
std::u16string ToCrLf(std::u16string_view text);
// True when ToCrLf would give the text back as it is: every break is CR LF.
bool InCrLfForm(std::u16string_view text);
// A text document's raw text (breaks as U+2029) in CR LF form; breaks is the
// number of U+2029 in it, known from the block count, for an exact reserve.
std::u16string FromParagraphs(const QString& raw, qsizetype breaks);
// CR LF, lone CR and lone LF each become LF: the X11 clipboard convention.
QString ToLf(std::u16string_view text);
// Reading from the clipboard: breaks become CR LF, the text ends at its first
// zero code unit.
std::u16string FromClipboard(const QString& text);

// A text whose breaks are all CR LF, known so to whoever takes it over: the
// check (or the conversion) is made where it is made, once, which may be on
// another thread than the one that takes the text.
class CrLfText {
 public:
  CrLfText() = default;
  // Takes text over as it is when it is in CR LF form, else its ToCrLf.
  explicit CrLfText(std::u16string&& text);
  std::u16string_view view() const { return text_; }
  std::u16string take() && { return std::move(text_); }

 private:
  std::u16string text_;
};

inline std::u16string_view View(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())};
}

}  // namespace vellumor::linebreaks
