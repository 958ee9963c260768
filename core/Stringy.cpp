#include "core/Stringy.h"

namespace vellumor {

namespace {

// Tab, LF, CR and space: the only units that separate words here.
bool StringyDelimiter(char16_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

}  // namespace

TStringy::TStringy(std::u16string text) : stText(std::move(text)) { CountWords(); }

void TStringy::SetText(std::u16string value) {
  stText = std::move(value);
  stFindPosition = 1;
  CountWords();
}

int32_t TStringy::FindFirst(std::u16string_view search) {
  stFindString.assign(search);
  stFindPosition = 1;
  return FindNext();
}

int32_t TStringy::FindNext() {
  if (stFindString.empty()) return -2;
  const int64_t length = static_cast<int64_t>(stText.size());
  if (stFindPosition <= length) {
    const size_t at = stText.find(stFindString, static_cast<size_t>(stFindPosition - 1));
    if (at != std::u16string::npos) {
      const int32_t p = static_cast<int32_t>(at + 1);
      stFindPosition = p + 1;
      return p;
    }
    stFindPosition = static_cast<int32_t>(length + 1);
  }
  return -1;
}

int32_t TStringy::Replace(std::u16string_view fromStr, std::u16string_view toStr) {
  if (fromStr.empty()) return 0;
  int32_t count = 0;
  std::u16string result;
  size_t p = 0;
  for (size_t at = stText.find(fromStr); at != std::u16string::npos; at = stText.find(fromStr, p)) {
    result.append(stText, p, at - p);
    result.append(toStr);
    p = at + fromStr.size();
    ++count;
  }
  if (count > 0) {
    result.append(stText, p, std::u16string::npos);
    // Assigned directly: the word count and the search position stay as
    // they were, which callers of the original class may rely on.
    stText = std::move(result);
  }
  return count;
}

void TStringy::CountWords() {
  int32_t count = 0;
  bool inWord = false;
  for (char16_t c : stText) {
    if (StringyDelimiter(c)) {
      if (inWord) ++count;
      inWord = false;
    } else {
      inWord = true;
    }
  }
  if (inWord) ++count;
  stWordCount = count;
}

}  // namespace vellumor
