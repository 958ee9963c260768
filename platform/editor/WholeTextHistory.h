#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace vellumor {

// The editor's undo history of whole-text replacements: each step keeps the
// whole text as it was before the step, each redo the text as it was before
// the undo. Bounded by the number of steps and by the memory of all kept
// texts together (undo and redo alike); the oldest step goes first, and a
// text larger than the whole bound is not kept at all.
class WholeTextHistory {
 public:
  static constexpr std::size_t kMaxSteps = 20;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  explicit WholeTextHistory(std::size_t maxSteps = kMaxSteps, std::size_t maxBytes = kMaxBytes)
      : maxSteps_(maxSteps), maxBytes_(maxBytes) {}

  // A new step, given the text before it. Whatever could be redone is gone.
  void Record(std::u16string&& before);
  // Drops the newest step (one that turned out to change nothing).
  void DropNewest();
  const std::u16string* Newest() const { return undo_.empty() ? nullptr : &undo_.back(); }
  // A user's own edit: nothing of the history can be redone any more.
  void ClearRedo();

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // The text to go back to; current is kept for the redo.
  std::u16string Undo(std::u16string&& current);
  std::u16string Redo(std::u16string&& current);

  std::size_t UndoSteps() const { return undo_.size(); }
  std::size_t RedoSteps() const { return redo_.size(); }
  std::size_t Bytes() const { return bytes_; }

 private:
  static std::size_t BytesOf(const std::u16string& s) { return s.size() * sizeof(char16_t); }
  void Trim();

  std::size_t maxSteps_;
  std::size_t maxBytes_;
  std::deque<std::u16string> undo_;
  std::deque<std::u16string> redo_;
  std::size_t bytes_ = 0;
};

}  // namespace vellumor
