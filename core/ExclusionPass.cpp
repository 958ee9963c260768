#include "ExclusionPass.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "CaseModes.h"
#include "Stringy.h"
#include "UnitTables.h"

namespace vellumor {

namespace {

// LF, CR, U+0015, space, "!", ".", "?": all below 64, so one word of bits.
constexpr uint64_t kDelimiterBits = (uint64_t{1} << 0x0A) | (uint64_t{1} << 0x0D) |
                                    (uint64_t{1} << 0x15) | (uint64_t{1} << 0x20) |
                                    (uint64_t{1} << u'!') | (uint64_t{1} << u'.') |
                                    (uint64_t{1} << u'?');

inline bool Delim(char16_t c) { return c < 64 && ((kDelimiterBits >> c) & 1); }

std::u16string Upper(std::u16string_view s) {
  std::u16string r(s);
  ToUpperInPlace(r);
  return r;
}

std::u16string Lower(std::u16string_view s) {
  std::u16string r(s);
  ToLowerInPlace(r);
  return r;
}

// Hash of a run of upper-cased units; buf must hold zeros up to the next
// multiple of four past len.
inline uint64_t HashUnits(const char16_t* buf, size_t len) {
  uint64_t h = 0x243F6A8885A308D3ull ^ len;
  for (size_t k = 0; k < len; k += 4) {
    uint64_t chunk;
    std::memcpy(&chunk, buf + k, sizeof chunk);
    h = (h ^ chunk) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return h;
}

// The fast pass. Each key (an upper-cased item) is split at its first
// delimiter: the part before, its first word, must be exactly the word that
// starts at a candidate position of the text, because the text has a
// delimiter right where the key has one (or where it ends, for the boundary
// after). So one scan over the text's word starts, with one hash lookup per
// word, finds every whole-word occurrence of every key at once; keys that go
// on past their first word are then checked only at the lengths they have.
//
// Replacements are made in the order the item-by-item loop makes them: by
// list position, then by text position. Only overlapping ones can tell that
// order apart, so matches are gathered per run of mutually overlapping
// ranges and sorted only there.
class Matcher {
 public:
  explicit Matcher(std::span<const std::u16string> items) : lowers_(items.size()) {
    std::vector<std::u16string> keys(items.size());
    size_t maxKey = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].empty()) continue;  // never matches (FindFirst gives -2)
      keys[i] = Upper(items[i]);
      lowers_[i] = Lower(items[i]);
      maxKey = std::max(maxKey, items[i].size());
    }
    for (size_t i = 0; i < items.size(); ++i) {
      const std::u16string& key = keys[i];
      if (key.empty()) continue;
      const size_t seg = std::find_if(key.begin(), key.end(), Delim) - key.begin();
      Node& node = NodeFor(std::u16string_view(key).substr(0, seg));
      if (seg == key.size()) {
        node.singles.push_back(static_cast<uint32_t>(i));
      } else {
        if (std::find(node.lengths.begin(), node.lengths.end(), key.size()) == node.lengths.end())
          node.lengths.push_back(key.size());
        multiKeys_[key].push_back(static_cast<uint32_t>(i));
      }
    }
    // The map's own keys stay put, so views of them can index the lookup.
    for (const auto& [key, list] : multiKeys_) multiByView_.emplace(key, &list);
    BuildIndex();
    scratch_.assign(maxKey + 8, 0);
  }

  // Scans src[0, n) and writes the replacements into dst, which may be src
  // itself: every write lands before the position being scanned, and a
  // replacement changes no delimiter.
  void Apply(const char16_t* src, char16_t* dst, size_t n) {
    if (nodes_.empty()) return;
    const detail::UnitTables& t = detail::Tables();
    char16_t* buf = scratch_.data();
    size_t i = 0;
    while (i < n) {
      const char16_t c = src[i];
      if (Delim(c)) {
        // A word start whose first word is empty: only keys that begin with
        // a delimiter can match here.
        if (emptyNode_ >= 0) TryLonger(nodes_[emptyNode_], src, dst, n, i, 0, t);
        ++i;
        continue;
      }
      const char16_t u0 = t.mapped[detail::kUp][c];
      size_t j = i + 1;
      if (!((firstUnits_[u0 >> 6] >> (u0 & 63)) & 1)) {
        while (j < n && !Delim(src[j])) ++j;
        i = j + 1;
        continue;
      }
      buf[0] = u0;
      const size_t limit = std::min(n, i + maxSeg_ + 1);
      while (j < limit && !Delim(src[j])) {
        buf[j - i] = t.mapped[detail::kUp][src[j]];
        ++j;
      }
      if (j < n && !Delim(src[j])) {  // longer than every first word
        while (j < n && !Delim(src[j])) ++j;
        i = j + 1;
        continue;
      }
      const size_t len = j - i;
      const int node = Find(buf, len);
      if (node >= 0) {
        const Node& nd = nodes_[node];
        if (j < n) {
          for (uint32_t item : nd.singles) Emit(item, i, len, dst);
        }
        TryLonger(nd, src, dst, n, i, len, t);
      }
      i = j + 1;
    }
    Flush(dst);
  }

 private:
  struct Node {
    std::u16string first;               // the first word, upper case
    std::vector<uint32_t> singles;      // items that are this one word
    std::vector<size_t> lengths;        // lengths of the longer keys
  };
  struct Slot {
    uint64_t hash = 0;
    int32_t node = -1;
  };
  struct Match {
    uint32_t item;
    size_t pos;
  };

  Node& NodeFor(std::u16string_view first) {
    auto [it, fresh] = nodeIndex_.try_emplace(std::u16string(first), nodes_.size());
    if (fresh) {
      nodes_.push_back(Node{std::u16string(first), {}, {}});
      if (first.empty()) emptyNode_ = static_cast<int>(it->second);
    }
    return nodes_[it->second];
  }

  void BuildIndex() {
    size_t size = 16;
    while (size < nodes_.size() * 2) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    firstUnits_.assign(65536 / 64, 0);
    std::vector<char16_t> buf;
    for (size_t k = 0; k < nodes_.size(); ++k) {
      const std::u16string& f = nodes_[k].first;
      if (f.empty()) continue;
      maxSeg_ = std::max(maxSeg_, f.size());
      firstUnits_[f[0] >> 6] |= uint64_t{1} << (f[0] & 63);
      buf.assign(f.size() + 4, 0);
      std::copy(f.begin(), f.end(), buf.begin());
      const uint64_t h = HashUnits(buf.data(), f.size());
      size_t s = h & mask_;
      while (slots_[s].node >= 0) s = (s + 1) & mask_;
      slots_[s] = Slot{h, static_cast<int32_t>(k)};
    }
  }

  int Find(char16_t* buf, size_t len) const {
    std::memset(buf + len, 0, 4 * sizeof(char16_t));
    const uint64_t h = HashUnits(buf, len);
    for (size_t s = h & mask_;; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.node < 0) return -1;
      if (slot.hash == h) {
        const std::u16string& f = nodes_[slot.node].first;
        if (f.size() == len && std::equal(f.begin(), f.end(), buf)) return slot.node;
      }
    }
  }

  // Keys that go on past their first word: the boundary after must be a
  // delimiter that exists, and then the whole upper-cased stretch is looked up.
  void TryLonger(const Node& nd, const char16_t* src, char16_t* dst, size_t n, size_t pos,
                 size_t have, const detail::UnitTables& t) {
    for (size_t len : nd.lengths) {
      if (pos + len >= n || !Delim(src[pos + len])) continue;
      char16_t* buf = scratch_.data();
      for (size_t k = have; k < len; ++k) buf[k] = t.mapped[detail::kUp][src[pos + k]];
      auto it = multiByView_.find(std::u16string_view(buf, len));
      if (it == multiByView_.end()) continue;
      for (uint32_t item : *it->second) Emit(item, pos, len, dst);
    }
  }

  void Emit(uint32_t item, size_t pos, size_t len, char16_t* dst) {
    if (!cluster_.empty() && pos >= clusterEnd_) Flush(dst);
    cluster_.push_back(Match{item, pos});
    clusterEnd_ = std::max(clusterEnd_, pos + len);
  }

  void Flush(char16_t* dst) {
    if (cluster_.size() > 1) {
      std::stable_sort(cluster_.begin(), cluster_.end(),
                       [](const Match& a, const Match& b) { return a.item < b.item; });
    }
    for (const Match& m : cluster_) {
      const std::u16string& low = lowers_[m.item];
      std::memcpy(dst + m.pos, low.data(), low.size() * sizeof(char16_t));
    }
    cluster_.clear();
    clusterEnd_ = 0;
  }

  std::vector<std::u16string> lowers_;
  std::vector<Node> nodes_;
  std::unordered_map<std::u16string, size_t> nodeIndex_;
  std::unordered_map<std::u16string, std::vector<uint32_t>> multiKeys_;
  std::unordered_map<std::u16string_view, const std::vector<uint32_t>*> multiByView_;
  int emptyNode_ = -1;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<uint64_t> firstUnits_;
  size_t maxSeg_ = 0;
  std::vector<char16_t> scratch_;
  std::vector<Match> cluster_;
  size_t clusterEnd_ = 0;
};

}  // namespace

bool IsExclusionDelimiter(char16_t c) { return Delim(c); }

std::u16string ExclusionTargetReference(std::u16string_view source,
                                        std::span<const std::u16string> items) {
  TStringy search(Upper(source));
  std::u16string target(source);
  const int64_t n = static_cast<int64_t>(target.size());
  for (const std::u16string& item : items) {
    const std::u16string key = Upper(item);
    const std::u16string low = Lower(item);
    const int64_t len = static_cast<int64_t>(item.size());
    for (int32_t pos = search.FindFirst(key); pos > 0; pos = search.FindNext()) {
      // pos is 1-based: the unit before is target[pos - 2], the one after
      // target[pos + len - 1].
      const bool before = pos == 1 || Delim(target[pos - 2]);
      const bool after = pos + len <= n && Delim(target[pos + len - 1]);
      if (before && after) target.replace(pos - 1, len, low);
    }
  }
  return target;
}

std::u16string ExclusionTarget(std::u16string_view source, std::span<const std::u16string> items) {
  std::u16string target(source);
  ApplyExclusions(target, items);
  return target;
}

void ApplyExclusions(std::u16string& text, std::span<const std::u16string> items) {
  Matcher matcher(items);
  matcher.Apply(text.data(), text.data(), text.size());
}

void RunExclusionPass(TextEditor& editor, std::span<const std::u16string> items) {
  std::u16string text = editor.text();
  ApplyExclusions(text, items);
  editor.setText(TrimRight(text));
}

}  // namespace vellumor
