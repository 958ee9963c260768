#include "core/ExclusionIndex.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/CaseModes.h"
#include "core/WordStarts.h"

namespace vellumor::detail {

// Texts to numbers, for building the index: open addressing over views into
// text that outlives it.
class ExclusionIndex::ViewTable {
 public:
  explicit ViewTable(size_t most) {
    size_t size = 16;
    while (size < most * 2) size *= 2;
    table_.assign(size, -1);
    entries_.reserve(most);
  }
  // The value kept for `key`, inserting `value` when there is none yet.
  std::pair<uint32_t, bool> Insert(std::u16string_view key, uint32_t value) {
    int32_t& at = Find(key);
    if (at >= 0) return {entries_[at].second, false};
    at = static_cast<int32_t>(entries_.size());
    entries_.emplace_back(key, value);
    return {value, true};
  }
  void Assign(std::u16string_view key, uint32_t value) {
    int32_t& at = Find(key);
    if (at < 0) {
      at = static_cast<int32_t>(entries_.size());
      entries_.emplace_back(key, value);
    } else {
      entries_[at].second = value;
    }
  }
  const std::vector<std::pair<std::u16string_view, uint32_t>>& entries() const { return entries_; }

 private:
  int32_t& Find(std::u16string_view key) {
    const size_t mask = table_.size() - 1;
    for (size_t s = std::hash<std::u16string_view>{}(key)&mask;; s = (s + 1) & mask) {
      if (table_[s] < 0 || entries_[table_[s]].first == key) return table_[s];
    }
  }
  std::vector<int32_t> table_;
  std::vector<std::pair<std::u16string_view, uint32_t>> entries_;
};

namespace {

size_t FirstWordLength(std::u16string_view key) {
  size_t seg = 0;
  while (seg < key.size() && !Delim(key[seg])) ++seg;
  return seg;
}

}  // namespace

ExclusionIndex::ExclusionIndex(std::u16string_view upper, std::u16string_view lower,
                               std::span<const ItemUnits> items) {
  ViewTable firstWords(items.size());
  ViewTable longer(items.size());
  std::vector<std::u16string_view> firsts;
  groups_.reserve(items.size());
  GroupKeys(upper, items, firstWords, longer, firsts);
  for (size_t k = 0; k < groups_.size(); ++k) {
    // Kept zero-padded to whole 64-bit chunks and at least eight units, as
    // the slots and the lookups read them.
    groups_[k].keyAt = static_cast<uint32_t>(keyUnits_.size());
    keyUnits_ += firsts[k];
    keyUnits_.append((4 - firsts[k].size() % 4) % 4 + 4, u'\0');
  }
  MarkDirect(lower, items, firstWords, longer);
  BuildFirstWords(firsts, items);
  BuildLonger(longer);
}

// Items with the same key match at the same places, and the last of them in
// list order overwrites what the others wrote, so only that one is kept.
void ExclusionIndex::GroupKeys(std::u16string_view upper, std::span<const ItemUnits> items,
                               ViewTable& firstWords, ViewTable& longer,
                               std::vector<std::u16string_view>& firsts) {
  for (size_t i = 0; i < items.size(); ++i) {
    const std::u16string_view k = upper.substr(items[i].at, items[i].len);
    if (k.empty()) continue;  // never matches (FindFirst gives -2)
    const size_t seg = FirstWordLength(k);
    const auto [group, fresh] =
        firstWords.Insert(k.substr(0, seg), static_cast<uint32_t>(groups_.size()));
    if (fresh) {
      groups_.emplace_back();
      firsts.push_back(k.substr(0, seg));
      if (seg == 0) emptyGroup_ = static_cast<int>(group);
    }
    Group& g = groups_[group];
    if (seg == k.size()) {
      g.single = static_cast<int64_t>(i);
      continue;
    }
    if (std::find(g.lengths.begin(), g.lengths.end(), k.size()) == g.lengths.end())
      g.lengths.push_back(static_cast<uint32_t>(k.size()));
    g.next |= NextBits(k, seg);
    longer.Assign(k, static_cast<uint32_t>(i));
  }
}

// A word alone may be written the moment it is found, before the longer keys
// that start with it, unless one of those comes earlier in the list and
// writes the word's units differently: its write must then be the one that
// is overwritten.
void ExclusionIndex::MarkDirect(std::u16string_view lower, std::span<const ItemUnits> items,
                                ViewTable& firstWords, const ViewTable& longer) {
  for (const auto& [k, item] : longer.entries()) {
    const size_t seg = FirstWordLength(k);
    Group& g = groups_[firstWords.Insert(k.substr(0, seg), 0).first];
    if (g.single < 0 || static_cast<int64_t>(item) > g.single) continue;
    const std::u16string_view mine = lower.substr(items[item].at, seg);
    const std::u16string_view alone = lower.substr(items[g.single].at, seg);
    if (mine != alone) g.direct = false;
  }
}

// The bits a key longer than its first word (of seg units) sets.
uint64_t ExclusionIndex::NextBits(std::u16string_view key, size_t seg) {
  // Ending with the delimiter after its first word, it can be followed by
  // anything there.
  if (seg + 1 == key.size()) return ~uint64_t{0};
  if (seg + 2 < key.size()) return NextBit(key[seg], key[seg + 1], key[seg + 2]);
  // One unit past the delimiter: a match needs a delimiter right after it.
  uint64_t bits = 0;
  for (char16_t d = 0; d < 64; ++d)
    if (Delim(d)) bits |= NextBit(key[seg], key[seg + 1], d);
  return bits;
}

void ExclusionIndex::BuildFirstWords(const std::vector<std::u16string_view>& firsts,
                                     std::span<const ItemUnits> items) {
  size_t size = 16;
  // At most a third full while the slots take up to 4 MB: nearly every
  // word is then found at the first slot it looks at, where a fuller table
  // makes the lookup loop run a varying number of times, which costs more
  // in mispredicted branches than a larger table costs in the caches
  // (slots of twice the size make a pass no slower). Past that size, up to
  // three quarters full, so that a list of hundreds of thousands of words
  // takes no more memory than it would otherwise.
  constexpr size_t kSparseSlots = (size_t{4} << 20) / sizeof(Slot);
  while (size * 3 < groups_.size() * 4 || (size < groups_.size() * 3 && size < kSparseSlots))
    size *= 2;
  slots_.assign(size, Slot{});
  slotGroups_.assign(size, 0);
  tags_.assign(size, 0);
  mask_ = size - 1;
  filter_.assign(kFilterBits / 64, 0);
  for (size_t k = 0; k < groups_.size(); ++k) {
    if (!firsts[k].empty()) PlaceFirstWord(k, firsts[k], items);
  }
}

void ExclusionIndex::PlaceFirstWord(size_t k, std::u16string_view f,
                                    std::span<const ItemUnits> items) {
  maxFirstWord_ = std::max(maxFirstWord_, f.size());
  const size_t b = WordBit(f[0], f[f.size() > 1], f.back(), f.size());
  filter_[b >> 6] |= uint64_t{1} << (b & 63);
  const Group& g = groups_[k];
  const char16_t* key = &keyUnits_[g.keyAt];
  const uint64_t c0 = Chunk(key);
  const uint64_t c1 = Chunk(key + 4);
  const size_t h = Index(c0, c1, f.size());
  size_t s = h & mask_;
  while (tags_[s]) s = (s + 1) & mask_;
  tags_[s] = Tag(h);
  Slot& slot = slots_[s];
  slot = Slot{c0,
              c1,
              0,
              0,
              g.keyAt,
              static_cast<uint32_t>(f.size()),
              static_cast<int32_t>(g.single),
              static_cast<uint32_t>(g.lengths.size())};
  slot.next = g.next;
  if (g.single >= 0) {
    // A word alone is written from its slot, with no look at its item.
    slot.l0 = items[g.single].c0;
    slot.l1 = items[g.single].c1;
  }
  slotGroups_[s] = static_cast<uint32_t>(k);
  if (g.direct) slot.longer |= kDirect;
  if (g.lengths.size() <= kInlineLengths)
    std::copy(g.lengths.begin(), g.lengths.end(), slot.lengths);
}

void ExclusionIndex::BuildLonger(const ViewTable& longer) {
  size_t size = 16;
  while (size < longer.entries().size() * 2) size *= 2;
  longSlots_.assign(size, LongSlot{});
  longTags_.assign(size, 0);
  longMask_ = size - 1;
  for (const auto& [key, item] : longer.entries()) {
    const uint32_t at = static_cast<uint32_t>(keyUnits_.size());
    keyUnits_ += key;
    keyUnits_.append(8, u'\0');
    const uint64_t c0 = Chunk(&keyUnits_[at]);
    const uint64_t c1 = Chunk(&keyUnits_[at + 4]);
    const size_t h = Index(c0, c1, key.size());
    size_t s = h & longMask_;
    while (longTags_[s]) s = (s + 1) & longMask_;
    longTags_[s] = Tag(h);
    longSlots_[s] =
        LongSlot{c0, c1, static_cast<int32_t>(item), static_cast<uint32_t>(key.size()), at};
  }
}

ListUnits UnitsOf(std::span<const std::u16string> items) {
  ListUnits units;
  units.items.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    units.items[i].at = static_cast<uint32_t>(units.upper.size());
    units.items[i].len = static_cast<uint32_t>(items[i].size());
    units.upper += items[i];
  }
  units.lower = units.upper;
  ToLowerInPlace(units.lower);
  ToUpperInPlace(units.upper);
  for (ItemUnits& item : units.items) {
    if (item.len > 8) continue;
    char16_t pad[8] = {};
    std::copy_n(units.lower.data() + item.at, item.len, pad);
    item.c0 = Chunk(pad);
    item.c1 = Chunk(pad + 4);
  }
  return units;
}

}  // namespace vellumor::detail
