/*
 * Moves whole texts between two stacks whose backs hold the next undo and the next redo. bytes_
 * covers both stacks and changes with each push and pop. Trim() can therefore enforce the memory
 * bound without measuring every text again.
 */
#include "platform/editor/WholeTextHistory.h"

#include <utility>

namespace vellumor {

void WholeTextHistory::Record(std::u16string&& before) {
  ClearRedo();
  // Measured before the move below, which may leave the string empty.
  bytes_ += BytesOf(before);
  undo_.push_back(std::move(before));
  Trim();
}

void WholeTextHistory::DropNewest() {
  if (undo_.empty()) return;
  bytes_ -= BytesOf(undo_.back());
  undo_.pop_back();
}

void WholeTextHistory::ClearRedo() {
  for (const std::u16string& s : redo_) bytes_ -= BytesOf(s);
  redo_.clear();
}

std::u16string WholeTextHistory::Undo(std::u16string&& current) {
  // Needs CanUndo() to hold, since back() on an empty deque is undefined; Redo() needs CanRedo()
  // in the same way.
  std::u16string back = std::move(undo_.back());
  undo_.pop_back();
  bytes_ -= BytesOf(back);
  bytes_ += BytesOf(current);
  redo_.push_back(std::move(current));
  Trim();
  return back;
}

std::u16string WholeTextHistory::Redo(std::u16string&& current) {
  std::u16string forward = std::move(redo_.back());
  redo_.pop_back();
  bytes_ -= BytesOf(forward);
  bytes_ += BytesOf(current);
  undo_.push_back(std::move(current));
  Trim();
  return forward;
}

void WholeTextHistory::Trim() {
  while (undo_.size() > maxSteps_) {
    bytes_ -= BytesOf(undo_.front());
    undo_.pop_front();
  }
  // The oldest undo first, then the redo furthest away.
  while (bytes_ > maxBytes_ && !undo_.empty()) {
    bytes_ -= BytesOf(undo_.front());
    undo_.pop_front();
  }
  while (bytes_ > maxBytes_ && !redo_.empty()) {
    bytes_ -= BytesOf(redo_.front());
    redo_.pop_front();
  }
}

}  // namespace vellumor
