#pragma once

// The order in which the exclusion pass writes its matches. The item-by-item
// loop writes by list position, then by text position; only matches that
// overlap can tell that order apart from the order the scan finds them in
// (the text's), so matches are written as found except for runs of
// mutually overlapping ones, which are gathered and sorted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellumor::detail {

struct Match {
  uint32_t item;  // position in the list
  size_t pos;     // in the text
};

class MatchOrder {
 public:
  // Forgets every match: nothing held from the last pass, even one that
  // ended in an exception, may reach into the next one.
  void Reset() {
    held_ = Match{0, 0};
    holding_ = false;
    cluster_.clear();
    heldEnd_ = 0;
  }

  // Where the matches given so far end, the furthest of them: a match that
  // starts there or later overlaps none of them.
  size_t HeldEnd() const { return heldEnd_; }

  // A match, in text order. One that starts where all before it have ended
  // cannot be overtaken by them: what is held is written (by write(Match))
  // and the new one is held. Until then matches are gathered. len is the
  // item's length, which the caller knows from the match: reading it from
  // the item would make each match wait for the one before.
  template <typename Write>
  [[gnu::always_inline]] void Add(uint32_t item, size_t pos, size_t len, Write&& write) {
    const size_t end = pos + len;
    if (pos >= heldEnd_) {
      Flush(write);
      held_ = Match{item, pos};
      holding_ = true;
    } else {
      if (cluster_.empty()) cluster_.push_back(held_);
      cluster_.push_back(Match{item, pos});
    }
    heldEnd_ = std::max(heldEnd_, end);
  }

  // Writes what is held: a run of overlapping matches in list order, and
  // among one item's matches in text order.
  template <typename Write>
  void Flush(Write&& write) {
    if (!cluster_.empty()) {
      std::sort(cluster_.begin(), cluster_.end(), [](const Match& a, const Match& b) {
        return a.item != b.item ? a.item < b.item : a.pos < b.pos;
      });
      for (const Match& m : cluster_) write(m);
      cluster_.clear();
    } else if (holding_) {
      write(held_);
    }
    holding_ = false;
  }

 private:
  Match held_{0, 0};
  bool holding_ = false;
  std::vector<Match> cluster_;
  size_t heldEnd_ = 0;
};

}  // namespace vellumor::detail
