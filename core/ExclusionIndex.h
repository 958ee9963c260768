#pragma once

// The index of the exclusion pass: the list's keys (its items upper-cased)
// grouped by their first word, the part before their first delimiter.
// A word of the text is first tried against a filter of fixed size, then
// looked up in an open-addressing table of first words whose slots keep
// their first eight units, with a table of tags beside it; keys that go on
// past their first word are looked up whole in a second such table.
//
// The cost per word of the text does not grow with the list: a filter of
// fixed size, then a probe of a table kept at most three quarters full
// (a third while it holds up to some twenty thousand first words).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace vellumor::detail {

// Four units as one number, read and written without alignment.
inline uint64_t Chunk(const char16_t* p) {
  uint64_t c;
  std::memcpy(&c, p, sizeof c);
  return c;
}
inline void PutChunk(char16_t* p, uint64_t c) { std::memcpy(p, &c, sizeof c); }
// The bits of the first `units` (0 to 4, more counts as 4) units of a chunk.
inline uint64_t Keep(size_t units) {
  static constexpr uint64_t keep[5] = {0, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFF, ~uint64_t{0}};
  return keep[units < 4 ? units : 4];
}

// A word's first eight units, upper-cased and zero-padded past its end, and
// the hash of those with its length. No initialisers: a stretch's 64
// candidates are not cleared first.
struct Probe {
  uint64_t c0;
  uint64_t c1;
  size_t h;
};

// An item as the index and the pass's writes see it: where its units stand
// in the runs of all items' units, upper-cased and lower-cased alike, and
// its lower-case form's first eight units, zero-padded, when it has no more
// than eight.
struct ItemUnits {
  uint64_t c0 = 0;
  uint64_t c1 = 0;
  uint32_t at = 0;
  uint32_t len = 0;
};

// Every item's units in one text, mapped in one call each way: a long list
// then costs a few allocations, not a few per item.
struct ListUnits {
  std::u16string upper;
  std::u16string lower;
  std::vector<ItemUnits> items;
};
ListUnits UnitsOf(std::span<const std::u16string> items);

class ExclusionIndex {
 public:
  static constexpr uint32_t kInlineLengths = 2;
  // In a slot's `longer`: its single item may be written at once.
  static constexpr uint32_t kDirect = uint32_t{1} << 31;

  // A first word's slot holds its first eight units (zero-padded), so that
  // finding a short word takes one look at one slot.
  struct alignas(64) Slot {
    uint64_t c0 = 0;
    uint64_t c1 = 0;
    uint64_t l0 = 0;     // the lower-case form of the single item, zero-padded,
    uint64_t l1 = 0;     // when it has no more than eight units
    uint32_t keyAt = 0;  // the whole word, for words past eight units
    uint32_t len = 0;
    int32_t single = -1;  // the item that is the word alone, if any
    uint32_t longer = 0;  // how many lengths of keys go on past the word
    uint64_t next = 0;    // NextBit of each of those keys
    // Those lengths when there are few, as most words have: kept here they
    // cost no second look elsewhere in memory.
    uint32_t lengths[kInlineLengths] = {};
  };

  // upper and lower: every item's units, mapped each way; items: where each
  // item's are, in list order.
  ExclusionIndex(std::u16string_view upper, std::u16string_view lower,
                 std::span<const ItemUnits> items);

  bool empty() const { return groups_.empty(); }
  // Whether a key begins with a delimiter: those match where a delimiter
  // follows a delimiter.
  bool HasEmptyFirstWord() const { return emptyGroup_ >= 0; }
  std::span<const uint32_t> EmptyFirstWordLengths() const { return groups_[emptyGroup_].lengths; }

  // False for most words that are no key's first word, and never for one
  // that is: the word's upper-cased first unit u0, second u1 (u0 again for
  // a word of one unit), last unit and length.
  [[gnu::always_inline]] bool MayHold(char16_t u0, char16_t u1, char16_t last, size_t len) const {
    return (len <= maxFirstWord_) & Test(WordBit(u0, u1, last, len));
  }

  // The probe of src[p, p + len) upper-cased by `upper`. Needs p + 8 <= n.
  static Probe Hash(const char16_t* src, size_t p, size_t len, const char16_t* upper);
  // The upper case of src[p, p + count), count below eight, zero-padded to
  // eight units: what Hash reads for a word that ends within eight units of
  // the end of the text, where its reads would run past it. No hash.
  static Probe Padded(const char16_t* src, size_t p, size_t count, const char16_t* upper);

  // Asks the memory for the slot a probe starts at, ahead of its lookup.
  void Prefetch(const Probe& probe) const {
    const size_t s = probe.h & mask_;
    __builtin_prefetch(&tags_[s]);
    __builtin_prefetch(&slots_[s]);
  }

  // The slot of the first word hashed into `probe`, src[p, p + len), if any.
  const Slot* Lookup(const Probe& probe, const char16_t* src, size_t p, size_t len,
                     const char16_t* upper) const;
  // The same for a word that starts within eight units of the end, where
  // Lookup's eight-unit reads would run past the text. Such a word has fewer
  // than eight units, so its padded copy is the whole key.
  const Slot* Find(const char16_t* src, size_t p, size_t len, const char16_t* upper) const;

  // Whether the three units after a slot's word (the delimiter and the two
  // after it) may begin the rest of one of its longer keys.
  static bool MayGoOn(const Slot& slot, char16_t delimiter, char16_t next, char16_t after) {
    return slot.next & NextBit(delimiter, next, after);
  }
  // The lengths of the keys that go on past a slot's word.
  std::span<const uint32_t> LongerLengths(const Slot& slot) const {
    const uint32_t count = slot.longer & ~kDirect;
    if (count <= kInlineLengths) return {slot.lengths, count};
    return groups_[slotGroups_[&slot - slots_.data()]].lengths;
  }
  // The item of the key of `len` units at src[pos], whose first eight units
  // upper-cased are `head` (as Hash gives them for eight units), or -1.
  int32_t FindLonger(const Probe& head, const char16_t* src, size_t pos, size_t len,
                     const char16_t* upper) const;

 private:
  // The keys that share a first word.
  struct Group {
    uint32_t keyAt = 0;             // the first word, upper case, in keyUnits_
    int64_t single = -1;            // the item that is this one word, if any
    bool direct = true;             // single can be written before the longer keys
    std::vector<uint32_t> lengths;  // lengths of the longer keys
    uint64_t next = 0;              // NextBit of each longer key
  };
  // The keys that go on past their first word, looked up whole.
  struct LongSlot {
    uint64_t c0 = 0;
    uint64_t c1 = 0;
    int32_t item = -1;
    uint32_t len = 0;
    uint32_t keyAt = 0;
  };
  class ViewTable;

  static size_t Index(uint64_t c0, uint64_t c1, size_t len);
  static uint64_t NextBit(char16_t delimiter, char16_t next, char16_t after);
  static uint64_t NextBits(std::u16string_view key, size_t seg);
  static uint16_t Tag(size_t h) { return static_cast<uint16_t>(h >> 48) | 1; }
  static constexpr size_t kFilterBits = 262144;
  static size_t WordBit(char16_t u0, char16_t u1, char16_t last, size_t len);
  bool Test(size_t b) const { return (filter_[b >> 6] >> (b & 63)) & 1; }

  void GroupKeys(std::u16string_view upper, std::span<const ItemUnits> items, ViewTable& firstWords,
                 ViewTable& longer, std::vector<std::u16string_view>& firsts);
  void MarkDirect(std::u16string_view lower, std::span<const ItemUnits> items,
                  ViewTable& firstWords, const ViewTable& longer);
  void BuildFirstWords(const std::vector<std::u16string_view>& firsts,
                       std::span<const ItemUnits> items);
  void PlaceFirstWord(size_t k, std::u16string_view f, std::span<const ItemUnits> items);
  void BuildLonger(const ViewTable& longer);

  std::vector<Group> groups_;
  int emptyGroup_ = -1;
  std::u16string keyUnits_;
  std::vector<Slot> slots_;
  // Each slot's group, for the few words that begin keys of more lengths
  // than a slot holds: the slot itself keeps what every lookup needs.
  std::vector<uint32_t> slotGroups_;
  std::vector<uint16_t> tags_;
  size_t mask_ = 0;
  std::vector<LongSlot> longSlots_;
  std::vector<uint16_t> longTags_;
  size_t longMask_ = 0;
  std::vector<uint64_t> filter_;
  size_t maxFirstWord_ = 0;
};

// The slot number is the hash's low bits. A product fills those from the
// low units of its factor only, so words that differ in their fourth or
// eighth unit alone used to share a slot and lengthen each other's probes;
// the high half is folded down and mixed once more for that.
inline size_t ExclusionIndex::Index(uint64_t c0, uint64_t c1, size_t len) {
  uint64_t h =
      c0 * 0x9E3779B97F4A7C15ull ^ c1 * 0xC2B2AE3D27D4EB4Full ^ len * 0x165667B19E3779F9ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return static_cast<size_t>(h ^ (h >> 32));
}

// One bit of 64 for the delimiter after a key's first word and the two
// units after that. Two units rather than one: the second words of a long
// list's keys share their first letters far more often than their first
// two.
inline uint64_t ExclusionIndex::NextBit(char16_t delimiter, char16_t next, char16_t after) {
  const uint64_t h =
      (uint64_t{delimiter} << 32 | uint64_t{next} << 16 | after) * 0x9E3779B97F4A7C15ull;
  return uint64_t{1} << (h >> 58);
}

// 256 K bits (32 KB), one set per first word of a key, picked by the word's
// first two units, its last one and its length. A list of some ten thousand
// first words set one bit in eight of 64 K, and one word in eight of a text
// that holds none of them went on to be hashed and looked up. Four times
// the bits cost a short list's pass next to nothing.
inline size_t ExclusionIndex::WordBit(char16_t u0, char16_t u1, char16_t last, size_t len) {
  const uint64_t h =
      (uint64_t{u0} | uint64_t{u1} << 16 | uint64_t{last} << 32 | uint64_t{len} << 48) *
      0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 46) & (kFilterBits - 1);
}

// Per length 0 to 8, all ones in the units a word of that length has.
alignas(16) inline constexpr uint16_t kKeepUnits[9][8] = {
    {},
    {0xFFFF},
    {0xFFFF, 0xFFFF},
    {0xFFFF, 0xFFFF, 0xFFFF},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};

inline Probe ExclusionIndex::Hash(const char16_t* src, size_t p, size_t len,
                                  const char16_t* upper) {
#if defined(__SSE2__) && defined(__x86_64__)
  // Most words of most texts are ASCII, which upper-cases with a few vector
  // operations instead of eight table loads.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + p));
  const __m128i keep =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepUnits[len < 8 ? len : 8]));
  const __m128i word = _mm_and_si128(v, keep);
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(word, _mm_set1_epi16(-0x80)),
                                        _mm_setzero_si128())) == 0xFFFF) {
    const __m128i small = _mm_and_si128(_mm_cmpgt_epi16(word, _mm_set1_epi16(u'a' - 1)),
                                        _mm_cmplt_epi16(word, _mm_set1_epi16(u'z' + 1)));
    const __m128i up = _mm_sub_epi16(word, _mm_and_si128(small, _mm_set1_epi16(0x20)));
    Probe r;
    r.c0 = static_cast<uint64_t>(_mm_cvtsi128_si64(up));
    r.c1 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(up, up)));
    r.h = Index(r.c0, r.c1, len);
    return r;
  }
#endif
  auto four = [&](size_t at) {
    return uint64_t{upper[src[at]]} | uint64_t{upper[src[at + 1]]} << 16 |
           uint64_t{upper[src[at + 2]]} << 32 | uint64_t{upper[src[at + 3]]} << 48;
  };
  Probe r;
  r.c0 = four(p) & Keep(len);
  r.c1 = four(p + 4) & Keep(len < 4 ? 0 : len - 4);
  r.h = Index(r.c0, r.c1, len);
  return r;
}

inline Probe ExclusionIndex::Padded(const char16_t* src, size_t p, size_t count,
                                    const char16_t* upper) {
  char16_t units[8] = {};
  for (size_t k = 0; k < count; ++k) units[k] = upper[src[p + k]];
  return Probe{Chunk(units), Chunk(units + 4), 0};
}

// The tags are probed first: they are a sixteenth of the slots' size, so a
// long list's probes stay in the cache. A tag is never zero, which marks a
// free slot.
inline const ExclusionIndex::Slot* ExclusionIndex::Lookup(const Probe& probe, const char16_t* src,
                                                          size_t p, size_t len,
                                                          const char16_t* upper) const {
  const uint16_t tag = Tag(probe.h);
  for (size_t s = probe.h & mask_;; s = (s + 1) & mask_) {
    const uint16_t t = tags_[s];
    if (!t) return nullptr;
    if (t != tag) continue;
    const Slot& slot = slots_[s];
    if (slot.c0 != probe.c0 || slot.c1 != probe.c1 || slot.len != len) continue;
    if (len <= 8) return &slot;
    const char16_t* key = &keyUnits_[slot.keyAt];
    size_t k = 8;
    while (k < len && upper[src[p + k]] == key[k]) ++k;
    if (k == len) return &slot;
  }
}

inline const ExclusionIndex::Slot* ExclusionIndex::Find(const char16_t* src, size_t p, size_t len,
                                                        const char16_t* upper) const {
  const Probe probe = Padded(src, p, len, upper);
  const size_t h = Index(probe.c0, probe.c1, len);
  const uint16_t tag = Tag(h);
  for (size_t s = h & mask_;; s = (s + 1) & mask_) {
    const uint16_t t = tags_[s];
    if (!t) return nullptr;
    if (t != tag) continue;
    const Slot& slot = slots_[s];
    if (slot.c0 == probe.c0 && slot.c1 == probe.c1 && slot.len == len) return &slot;
  }
}

// Every length hashes the same first eight units, cut to its own length;
// the units past those are compared only in a slot whose hash matched.
inline int32_t ExclusionIndex::FindLonger(const Probe& head, const char16_t* src, size_t pos,
                                          size_t len, const char16_t* upper) const {
  const uint64_t c0 = head.c0 & Keep(len);
  const uint64_t c1 = head.c1 & Keep(len < 4 ? 0 : len - 4);
  const size_t h = Index(c0, c1, len);
  const uint16_t tag = Tag(h);
  for (size_t s = h & longMask_;; s = (s + 1) & longMask_) {
    const uint16_t t = longTags_[s];
    if (!t) return -1;
    if (t != tag) continue;
    const LongSlot& slot = longSlots_[s];
    if (slot.c0 != c0 || slot.c1 != c1 || slot.len != len) continue;
    const char16_t* key = &keyUnits_[slot.keyAt];
    size_t k = 8;
    while (k < len && upper[src[pos + k]] == key[k]) ++k;
    if (k < len) continue;
    return slot.item;
  }
}

}  // namespace vellumor::detail
