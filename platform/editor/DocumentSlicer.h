#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace vellumor {

// Where a long text is cut when it goes into the editor's document a slice at
// a time, and how large each slice is. A slice of text costs the document
// about the same per code unit from one slice to the next, so the size of the
// next slice follows from the time the last one took, aiming at a budget
// that keeps the window answering between slices.
struct SlicePolicy {
  // The first slice, before anything is known of this text's cost.
  size_t firstUnits = size_t{64} * 1024;
  // No slice is smaller than this (but the last), however slow the text.
  size_t minUnits = size_t{16} * 1024;
  // The time one slice should take.
  std::chrono::microseconds budget{40'000};
};

class DocumentSlicer {
 public:
  DocumentSlicer(std::u16string_view text, const SlicePolicy& policy);

  bool Done() const { return next_ >= text_.size(); }
  // Units already handed out.
  size_t Position() const { return next_; }
  // The next slice, never ending between a CR and its LF nor inside a
  // surrogate pair, and ending after a line break when one lies in its
  // second half (a document takes whole lines best).
  std::u16string_view Next();
  // How long the slice just handed out took; sizes the next one.
  void Took(std::chrono::nanoseconds spent);

 private:
  size_t CutAfter(size_t from, size_t want) const;

  std::u16string_view text_;
  SlicePolicy policy_;
  size_t next_ = 0;
  size_t size_;
  size_t last_ = 0;
};

}  // namespace vellumor
