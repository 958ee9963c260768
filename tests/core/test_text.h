#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/TextEditor.h"

namespace vellumor::test {

inline const std::u16string kCrLf = u"\r\n";

// An editor that keeps its text in a string and records the text it holds at
// each change notification. onChange runs inside the notification, as the
// window's change handler does.
class FakeEditor : public TextEditor {
 public:
  explicit FakeEditor(std::u16string initial = {}) : content(std::move(initial)) {}

  std::u16string text() const override { return content; }
  void clear() override { content.clear(); }
  void addLine(std::u16string_view line) override {
    ++addLineCalls;
    if (failNextAddLine) {
      failNextAddLine = false;
      throw std::bad_alloc();
    }
    if (!content.empty()) content += kCrLf;
    content.append(line);
    content += kCrLf;
    Notify();
  }
  void setText(std::u16string_view text) override {
    ++setTextCalls;
    if (failNextSetText) {
      failNextSetText = false;
      throw std::runtime_error("editor refused the text");
    }
    if (text == content) return;
    content.assign(text);
    Notify();
  }

  std::u16string content;
  std::vector<std::u16string> notified;
  std::function<void()> onChange;
  bool failNextAddLine = false;
  bool failNextSetText = false;
  int addLineCalls = 0;
  int setTextCalls = 0;

 private:
  void Notify() {
    notified.push_back(content);
    if (onChange) onChange();
  }
};

// Random UTF-16 drawn mostly from a given alphabet, with stretches of plain
// ASCII prose so that both the fast and the unit-by-unit paths get exercised.
inline std::u16string RandomText(std::mt19937& rng, std::u16string_view alphabet, size_t maxLen) {
  std::uniform_int_distribution<size_t> lenDist(0, maxLen);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> anyUnit(0, 0xFFFF);
  const size_t len = lenDist(rng);
  std::u16string s;
  while (s.size() < len) {
    const int k = kind(rng);
    if (k < 3) {
      static constexpr std::u16string_view prose =
          u"the Quick brown fox. jumps!  over? a lazy dog, ";
      const size_t from = pick(rng) % prose.size();
      s.append(prose.substr(from, std::min<size_t>(len - s.size(), prose.size() - from)));
    } else if (k == 3) {
      s.push_back(static_cast<char16_t>(anyUnit(rng)));
    } else {
      s.push_back(alphabet[pick(rng)]);
    }
  }
  return s;
}

}  // namespace vellumor::test
