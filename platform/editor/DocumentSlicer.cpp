#include "platform/editor/DocumentSlicer.h"

#include <algorithm>

namespace vellumor {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A slice may grow at most this many times over the last one: a text can
// turn from long lines to short ones, which cost more per unit.
constexpr size_t kMaxGrowth = 4;

}  // namespace

DocumentSlicer::DocumentSlicer(std::u16string_view text, const SlicePolicy& policy)
    : text_(text), policy_(policy), size_(std::max<size_t>(1, policy.firstUnits)) {}

size_t DocumentSlicer::CutAfter(size_t from, size_t want) const {
  const size_t n = text_.size();
  if (want >= n - from) return n;
  size_t end = from + std::max<size_t>(1, want);
  // After the last line break of the slice's second half, when there is one.
  const size_t floor = from + want / 2;
  for (size_t i = end; i > floor; --i) {
    if (text_[i - 1] == u'\n') return i;
  }
  // Never between the two halves of a CR LF or of a surrogate pair: the
  // document would take them for two breaks or two broken characters.
  while (end < n && ((text_[end - 1] == u'\r' && text_[end] == u'\n') ||
                     (IsHighSurrogate(text_[end - 1]) && IsLowSurrogate(text_[end])))) {
    ++end;
  }
  return end;
}

std::u16string_view DocumentSlicer::Next() {
  const size_t from = next_;
  next_ = CutAfter(from, size_);
  last_ = next_ - from;
  return text_.substr(from, last_);
}

void DocumentSlicer::Took(std::chrono::nanoseconds spent) {
  const auto budget = std::chrono::duration_cast<std::chrono::nanoseconds>(policy_.budget).count();
  const auto took = std::max<long long>(1, spent.count());
  const double fit =
      static_cast<double>(last_) * static_cast<double>(budget) / static_cast<double>(took);
  const double ceiling = static_cast<double>(std::max<size_t>(last_, 1) * kMaxGrowth);
  size_ = std::max(policy_.minUnits, static_cast<size_t>(std::min(fit, ceiling)));
  size_ = std::max<size_t>(1, size_);
}

}  // namespace vellumor
