#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellumor {

// Holds one text, counts its words and finds successive (overlapping)
// occurrences of a search text. Positions are 1-based code units.
class TStringy {
 public:
  explicit TStringy(std::u16string text);
  static TStringy Create(std::u16string text) { return TStringy(std::move(text)); }

  const std::u16string& Text() const { return stText; }
  // Resets the search position but keeps the search text.
  void SetText(std::u16string value);
  int32_t WordCount() const { return stWordCount; }

  int32_t FindFirst(std::u16string_view search);
  // Next position, -1 when none, -2 when the search text is empty.
  int32_t FindNext();
  // Replaces non-overlapping occurrences left to right; does not recount words.
  int32_t Replace(std::u16string_view fromStr, std::u16string_view toStr);

 private:
  void CountWords();

  std::u16string stText;
  int32_t stWordCount = 0;
  std::u16string stFindString;
  int32_t stFindPosition = 1;
};

}  // namespace vellumor
