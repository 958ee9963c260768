#include "core/ExclusionPass.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CaseModes.h"
#include "core/Stringy.h"
#include "core/UnitTables.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

// The pass works on the UTF-16 text itself, with the same unit-by-unit
// mappings as the case modes. Passing the text through an 8-bit code page
// instead would turn every character outside that page into its substitute
// and hand the user back a damaged text.
//
// Both passes lean on one fact of the mappings: no unit maps into or out of
// the delimiters. A replacement therefore changes no boundary, the delimiters
// can be read in the source as well as in the target, and the search copy
// never needs updating.

namespace vellumor {

namespace {

// LF, CR, U+0015, space, "!", ".", "?": all below 64, so one word of bits.
constexpr uint64_t kDelimiterBits =
    (uint64_t{1} << 0x0A) | (uint64_t{1} << 0x0D) | (uint64_t{1} << 0x15) | (uint64_t{1} << 0x20) |
    (uint64_t{1} << u'!') | (uint64_t{1} << u'.') | (uint64_t{1} << u'?');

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

// bits[w] bit k is set when unit 64 w + k is a delimiter; bits past the end
// are clear.
void DelimiterBits(const char16_t* src, size_t n, std::vector<uint64_t>& bits) {
  const size_t words = (n + 63) / 64;
  bits.resize(words);
  size_t w = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128i lf = _mm_set1_epi16(0x0A), cr = _mm_set1_epi16(0x0D), nak = _mm_set1_epi16(0x15);
  const __m128i one = _mm_set1_epi16(1), spaceOrExcl = _mm_set1_epi16(0x21);
  const __m128i dot = _mm_set1_epi16(u'.'), quest = _mm_set1_epi16(u'?');
  auto mask8 = [&](const char16_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Space and "!" differ in the lowest bit only.
    const __m128i a = _mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr));
    const __m128i b =
        _mm_or_si128(_mm_cmpeq_epi16(v, nak), _mm_cmpeq_epi16(_mm_or_si128(v, one), spaceOrExcl));
    const __m128i c = _mm_or_si128(_mm_cmpeq_epi16(v, dot), _mm_cmpeq_epi16(v, quest));
    return _mm_or_si128(_mm_or_si128(a, b), c);
  };
  for (; (w + 1) * 64 <= n; ++w) {
    const char16_t* p = src + w * 64;
    uint64_t word = 0;
    for (int q = 0; q < 4; ++q) {
      const __m128i m = _mm_packs_epi16(mask8(p + 16 * q), mask8(p + 16 * q + 8));
      word |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * q);
    }
    bits[w] = word;
  }
#endif
  for (; w < words; ++w) {
    uint64_t word = 0;
    const size_t end = std::min(n, (w + 1) * 64);
    for (size_t i = w * 64; i < end; ++i) word |= uint64_t{Delim(src[i])} << (i - w * 64);
    bits[w] = word;
  }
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
//
// The cost per word of the text does not grow with the list: a filter of
// fixed size, then a probe of a table kept at most three quarters full
// (a third while it holds up to some twenty thousand first words).
// Texts to numbers, for building the matcher: open addressing over views
// into text that outlives it.
class ViewIndex {
 public:
  explicit ViewIndex(size_t most) {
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

class Matcher {
 public:
  explicit Matcher(std::span<const std::u16string> items) : lower_(items.size()) {
    // All items in one text, mapped in one call each way: a long list then
    // costs a few allocations, not a few per item.
    std::u16string upper;
    for (size_t i = 0; i < items.size(); ++i) {
      lower_[i].at = static_cast<uint32_t>(upper.size());
      lower_[i].len = static_cast<uint32_t>(items[i].size());
      upper += items[i];
    }
    lowerUnits_ = upper;
    ToLowerInPlace(lowerUnits_);
    ToUpperInPlace(upper);
    auto key = [&](size_t i) {
      return std::u16string_view(upper).substr(lower_[i].at, lower_[i].len);
    };
    // Group the keys by their first word. Items with the same key match at
    // the same places, and the last of them in list order overwrites what
    // the others wrote, so only that one is kept.
    ViewIndex index(items.size());
    ViewIndex longer(items.size());
    std::vector<std::u16string_view> firsts;
    for (size_t i = 0; i < items.size(); ++i) {
      const std::u16string_view k = key(i);
      if (k.empty()) continue;  // never matches (FindFirst gives -2)
      const size_t seg = std::find_if(k.begin(), k.end(), Delim) - k.begin();
      const auto [node, fresh] =
          index.Insert(k.substr(0, seg), static_cast<uint32_t>(nodes_.size()));
      if (fresh) {
        nodes_.emplace_back();
        firsts.push_back(k.substr(0, seg));
        if (seg == 0) emptyNode_ = static_cast<int>(node);
      }
      Node& nd = nodes_[node];
      if (seg == k.size()) {
        nd.single = static_cast<int64_t>(i);
        continue;
      }
      if (std::find(nd.lengths.begin(), nd.lengths.end(), k.size()) == nd.lengths.end())
        nd.lengths.push_back(static_cast<uint32_t>(k.size()));
      nd.next |= NextBits(k, seg);
      longer.Assign(k, static_cast<uint32_t>(i));
    }
    for (size_t k = 0; k < nodes_.size(); ++k) {
      // Kept zero-padded to whole 64-bit chunks and at least eight units, as
      // the slots and the lookups read them.
      nodes_[k].keyAt = static_cast<uint32_t>(keyUnits_.size());
      keyUnits_ += firsts[k];
      keyUnits_.append((4 - firsts[k].size() % 4) % 4 + 4, u'\0');
    }
    // A word alone may be written the moment it is found, before the longer
    // keys that start with it, unless one of those comes earlier in the list
    // and writes the word's units differently: its write must then be the
    // one that is overwritten.
    for (const auto& [k, item] : longer.entries()) {
      const size_t seg = std::find_if(k.begin(), k.end(), Delim) - k.begin();
      Node& nd = nodes_[index.Insert(k.substr(0, seg), 0).first];
      if (nd.single < 0 || static_cast<int64_t>(item) > nd.single) continue;
      const std::u16string_view mine =
          std::u16string_view(lowerUnits_).substr(lower_[item].at, seg);
      const std::u16string_view alone =
          std::u16string_view(lowerUnits_).substr(lower_[nd.single].at, seg);
      if (mine != alone) nd.direct = false;
    }
    BuildIndex(firsts);
    BuildLonger(longer);
    for (size_t i = 0; i < items.size(); ++i) {
      if (lower_[i].len > 8) continue;
      char16_t pad[8] = {};
      std::copy_n(lowerUnits_.data() + lower_[i].at, lower_[i].len, pad);
      lower_[i].c0 = Chunk(pad);
      lower_[i].c1 = Chunk(pad + 4);
    }
    for (Slot& slot : slots_) {
      if (slot.single < 0) continue;
      slot.l0 = lower_[slot.single].c0;
      slot.l1 = lower_[slot.single].c1;
    }
  }

  // Scans src[0, n) and writes the replacements into dst, which may be src
  // itself: every write lands before the position being scanned, and a
  // replacement changes no delimiter.
  void Apply(const char16_t* src, char16_t* dst, size_t n) {
    // A matcher serves pass after pass; nothing held from the last one, even
    // one that ended in an exception, may reach into this one.
    held_ = Match{0, 0};
    holding_ = false;
    cluster_.clear();
    heldEnd_ = 0;
    if (nodes_.empty() || n == 0) return;
    textLength_ = n;
    const char16_t* upper = detail::Tables().mapped[detail::kUp];
    DelimiterBits(src, n, bits_);
    const uint64_t* bits = bits_.data();
    const size_t words = bits_.size();
    struct Candidate {
      size_t pos;
      size_t len;  // 0: a delimiter after a delimiter
      Probe probe;
    };
    // Two stretches of candidates: the slots of one are asked of the memory
    // while the lookups of the one before run, so that a slot's load has a
    // whole stretch's work to arrive in.
    Candidate buffers[2][64];
    size_t counts[2] = {0, 0};
    auto lookups = [&](const Candidate* found, size_t count) {
      for (size_t c = 0; c < count; ++c) {
        const size_t p = found[c].pos;
        const size_t len = found[c].len;
        if (len == 0) {
          const Node& nd = nodes_[emptyNode_];
          TryLonger(nd.lengths.data(), nd.lengths.size(), src, dst, n, p, upper);
          continue;
        }
        const Slot* slot =
            p + 8 <= n ? Lookup(found[c].probe, src, p, len, upper) : Find(src, p, len, upper);
        if (!slot) continue;
        // A word alone that no match before it reaches can only be
        // overlapped by the longer keys that start with it, which are
        // written after it: where that order is the list's, or makes no
        // difference, it is written from the slot, with nothing held for it.
        // That write comes after the longer keys are looked for, as those
        // read the word from the text.
        const bool alone = p + len < n && slot->single >= 0;
        const bool now =
            alone && (slot->longer & kDirect) && p >= heldEnd_ && len <= 8 && p + 8 <= n;
        if (alone && !now) Emit(static_cast<uint32_t>(slot->single), p, len, dst);
        // Most words that begin longer keys are not followed by the rest of
        // any of them: the three units after the word tell most of those
        // apart without a look at the keys. Past the end of the text there
        // is no unit, and no key that needs one can match there.
        const uint32_t longerCount = slot->longer & ~kDirect;
        if (longerCount && p + len + 1 < n &&
            (slot->next & NextBit(upper[src[p + len]], upper[src[p + len + 1]],
                                  p + len + 2 < n ? upper[src[p + len + 2]] : u'\0'))) {
          if (longerCount <= kInlineLengths) {
            TryLonger(slot->lengths, longerCount, src, dst, n, p, upper);
          } else {
            const Node& nd = nodes_[slotNodes_[slot - slots_.data()]];
            TryLonger(nd.lengths.data(), nd.lengths.size(), src, dst, n, p, upper);
          }
        }
        if (now) {
          char16_t* at = dst + p;
          const uint64_t k0 = Keep(len);
          const uint64_t k1 = Keep(len < 4 ? 0 : len - 4);
          PutChunk(at, (Chunk(at) & ~k0) | slot->l0);
          PutChunk(at + 4, (Chunk(at + 4) & ~k1) | slot->l1);
        }
      }
    };
    uint64_t carry = 1;  // the start of the text counts as after a delimiter
    for (size_t w = 0; w < words; ++w) {
      const uint64_t d = bits[w];
      const uint64_t after = (d << 1) | carry;
      carry = d >> 63;
      uint64_t starts = after & ~d;
      // Keys that begin with a delimiter can only match where a delimiter
      // follows a delimiter.
      if (emptyNode_ >= 0) starts |= after & d;
      if (w + 1 == words && n % 64) starts &= (uint64_t{1} << (n % 64)) - 1;
      // First the words of this stretch that pass the filter, gathered
      // without a branch on it (words pass too irregularly for a branch to
      // be predicted), then the lookups for those.
      Candidate* found = buffers[w & 1];
      size_t count = 0;
      for (; starts; starts &= starts - 1) {
        const unsigned k = static_cast<unsigned>(__builtin_ctzll(starts));
        const size_t p = w * 64 + k;
        if (emptyNode_ >= 0 && ((d >> k) & 1)) {
          found[count].pos = p;
          found[count++].len = 0;
          continue;
        }
        // The word runs to the next delimiter, or to the end of the text.
        size_t e;
        const uint64_t rest = d >> k;
        if (__builtin_expect(rest != 0, 1)) {
          e = p + static_cast<size_t>(__builtin_ctzll(rest));
        } else {
          size_t x = w + 1;
          while (x < words && !bits[x]) ++x;
          e = x < words ? x * 64 + static_cast<size_t>(__builtin_ctzll(bits[x])) : n;
        }
        const size_t len = e - p;
        const char16_t u0 = upper[src[p]];
        const bool pass =
            (len <= maxSeg_) & Test(WordBit(u0, upper[src[p + (len > 1)]], upper[src[e - 1]], len));
        found[count].pos = p;
        found[count].len = len;
        count += pass;
      }
      // The hashes of all of them first, each slot asked of the memory at
      // once: with a long list the slots are past the nearest caches, and
      // their loads then overlap instead of following one another.
      for (size_t c = 0; c < count; ++c) {
        Candidate& f = found[c];
        if (f.len == 0 || f.pos + 8 > n) continue;
        f.probe = Hash(src, f.pos, f.len, upper);
        const size_t s = f.probe.h & mask_;
        __builtin_prefetch(&tags_[s]);
        __builtin_prefetch(&slots_[s]);
      }
      counts[w & 1] = count;
      if (w > 0) lookups(buffers[(w - 1) & 1], counts[(w - 1) & 1]);
    }
    if (words > 0) lookups(buffers[(words - 1) & 1], counts[(words - 1) & 1]);
    Flush(dst);
  }

 private:
  struct Node {
    uint32_t keyAt = 0;             // the first word, upper case, in keyUnits_
    int64_t single = -1;            // the item that is this one word, if any
    bool direct = true;             // single can be written before the longer keys
    std::vector<uint32_t> lengths;  // lengths of the longer keys
    uint64_t next = 0;              // NextBit of each longer key
  };
  static constexpr uint32_t kInlineLengths = 2;
  // In a slot's `longer`: its single item may be written at once.
  static constexpr uint32_t kDirect = uint32_t{1} << 31;
  // A first word's slot holds its first eight units (zero-padded), so that
  // finding a short word takes one look at one slot.
  struct alignas(64) Slot {
    uint64_t c0 = 0;
    uint64_t c1 = 0;
    uint64_t l0 = 0;     // the lower-case form of the single item, as LowerForm
    uint64_t l1 = 0;     // keeps it
    uint32_t keyAt = 0;  // the whole word, for words past eight units
    uint32_t len = 0;
    int32_t single = -1;  // the node's item that is the word alone, if any
    uint32_t longer = 0;  // how many lengths of keys go on past the word
    uint64_t next = 0;    // the node's NextBits
    // Those lengths when there are few, as most words have: kept here they
    // cost no second look elsewhere in memory.
    uint32_t lengths[kInlineLengths] = {};
  };
  // The keys that go on past their first word, looked up whole.
  struct LongSlot {
    uint64_t c0 = 0;
    uint64_t c1 = 0;
    int32_t item = -1;
    uint32_t len = 0;
    uint32_t keyAt = 0;
  };
  struct Match {
    uint32_t item;
    size_t pos;
  };

  static uint64_t Chunk(const char16_t* p) {
    uint64_t c;
    std::memcpy(&c, p, sizeof c);
    return c;
  }
  static void PutChunk(char16_t* p, uint64_t c) { std::memcpy(p, &c, sizeof c); }
  // The bits of the first `units` (0 to 4, more counts as 4) units of a chunk.
  static uint64_t Keep(size_t units) {
    static constexpr uint64_t keep[5] = {0, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFF, ~uint64_t{0}};
    return keep[units < 4 ? units : 4];
  }

  // The slot number is the hash's low bits. A product fills those from the
  // low units of its factor only, so words that differ in their fourth or
  // eighth unit alone used to share a slot and lengthen each other's probes;
  // the high half is folded down and mixed once more for that.
  static size_t Index(uint64_t c0, uint64_t c1, size_t len) {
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
  static uint64_t NextBit(char16_t delimiter, char16_t next, char16_t after) {
    const uint64_t h =
        (uint64_t{delimiter} << 32 | uint64_t{next} << 16 | after) * 0x9E3779B97F4A7C15ull;
    return uint64_t{1} << (h >> 58);
  }

  // The bits a key longer than its first word (of seg units) sets.
  static uint64_t NextBits(std::u16string_view key, size_t seg) {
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

  // A slot's tag: bits of its hash that the slot number does not use, never
  // zero, which marks a free slot. The tags are probed first: they are a
  // sixteenth of the slots' size, so a long list's probes stay in the cache.
  static uint16_t Tag(size_t h) { return static_cast<uint16_t>(h >> 48) | 1; }

  void BuildIndex(const std::vector<std::u16string_view>& firsts) {
    size_t size = 16;
    // At most a third full while the slots take up to 4 MB: nearly every
    // word is then found at the first slot it looks at, where a fuller table
    // makes the lookup loop run a varying number of times, which costs more
    // in mispredicted branches than a larger table costs in the caches
    // (slots of twice the size make a pass no slower). Past that size, up to
    // three quarters full, so that a list of hundreds of thousands of words
    // takes no more memory than it would otherwise.
    constexpr size_t kSparseSlots = (size_t{4} << 20) / sizeof(Slot);
    while (size * 3 < nodes_.size() * 4 || (size < nodes_.size() * 3 && size < kSparseSlots))
      size *= 2;
    slots_.assign(size, Slot{});
    slotNodes_.assign(size, 0);
    tags_.assign(size, 0);
    mask_ = size - 1;
    filter_.assign(kFilterBits / 64, 0);
    for (size_t k = 0; k < nodes_.size(); ++k) {
      const std::u16string_view f = firsts[k];
      if (f.empty()) continue;
      maxSeg_ = std::max(maxSeg_, f.size());
      const size_t b = WordBit(f[0], f[f.size() > 1], f.back(), f.size());
      filter_[b >> 6] |= uint64_t{1} << (b & 63);
      const char16_t* key = &keyUnits_[nodes_[k].keyAt];
      const uint64_t c0 = Chunk(key);
      const uint64_t c1 = Chunk(key + 4);
      const size_t h = Index(c0, c1, f.size());
      size_t s = h & mask_;
      while (tags_[s]) s = (s + 1) & mask_;
      tags_[s] = Tag(h);
      const std::vector<uint32_t>& lengths = nodes_[k].lengths;
      Slot& slot = slots_[s];
      slot = Slot{c0,
                  c1,
                  0,
                  0,
                  nodes_[k].keyAt,
                  static_cast<uint32_t>(f.size()),
                  static_cast<int32_t>(nodes_[k].single),
                  static_cast<uint32_t>(lengths.size())};
      slot.next = nodes_[k].next;
      slotNodes_[s] = static_cast<uint32_t>(k);
      if (nodes_[k].direct) slot.longer |= kDirect;
      if (lengths.size() <= kInlineLengths) std::copy(lengths.begin(), lengths.end(), slot.lengths);
    }
  }

  void BuildLonger(const ViewIndex& longer) {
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

  // A filter over the words of the text, so that most of them cost no
  // lookup: 64 K bits, one set per first word of a key, picked by the word's
  // first two units, its last one and its length.
  static constexpr size_t kFilterBits = 65536;
  static size_t WordBit(char16_t u0, char16_t u1, char16_t last, size_t len) {
    const uint64_t h =
        (uint64_t{u0} | uint64_t{u1} << 16 | uint64_t{last} << 32 | uint64_t{len} << 48) *
        0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 48) & (kFilterBits - 1);
  }
  bool Test(size_t b) const { return (filter_[b >> 6] >> (b & 63)) & 1; }

  // A word's first eight units, upper-cased and zero-padded past its end,
  // and the hash of those with its length. Needs p + 8 <= n.
  // No initialisers: a stretch's 64 candidates are not cleared first.
  // Per length 0 to 8, all ones in the units a word of that length has.
  static constexpr uint16_t kKeepUnits[9][8] = {
      {},
      {0xFFFF},
      {0xFFFF, 0xFFFF},
      {0xFFFF, 0xFFFF, 0xFFFF},
      {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
  struct Probe {
    uint64_t c0;
    uint64_t c1;
    size_t h;
  };
  static Probe Hash(const char16_t* src, size_t p, size_t len, const char16_t* upper) {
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

  // The slot of the first word hashed into `probe`, src[p, p + len), if any.
  const Slot* Lookup(const Probe& probe, const char16_t* src, size_t p, size_t len,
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

  // The slot of the first word that is the upper case of src[p, p + len),
  // for a word that starts within eight units of the end, where Lookup's
  // eight-unit reads would run past the text. Such a word has fewer than
  // eight units, so its padded copy is the whole key.
  const Slot* Find(const char16_t* src, size_t p, size_t len, const char16_t* upper) const {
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

  // The upper case of src[p, p + count), count below eight, zero-padded to
  // eight units: what Hash reads for a word that ends within eight units of
  // the end of the text, where its reads would run past it. No hash.
  static Probe Padded(const char16_t* src, size_t p, size_t count, const char16_t* upper) {
    char16_t units[8] = {};
    for (size_t k = 0; k < count; ++k) units[k] = upper[src[p + k]];
    return Probe{Chunk(units), Chunk(units + 4), 0};
  }

  // Keys that go on past their first word: the boundary after must be a
  // delimiter that exists, and then the whole upper-cased stretch is looked up.
  void TryLonger(const uint32_t* lengths, size_t count, const char16_t* src, char16_t* dst,
                 size_t n, size_t pos, const char16_t* upper) {
    // Every length hashes the same first eight units, cut to its own length;
    // the units past those are compared only in a slot whose hash matched.
    // Near the end of the text the units there are all there is; a key
    // that fits before the end has fewer than eight.
    const Probe head = pos + 8 <= n ? Hash(src, pos, 8, upper) : Padded(src, pos, n - pos, upper);
    for (size_t i = 0; i < count; ++i) {
      const size_t len = lengths[i];
      if (pos + len >= n || !Delim(src[pos + len])) continue;
      const uint64_t c0 = head.c0 & Keep(len);
      const uint64_t c1 = head.c1 & Keep(len < 4 ? 0 : len - 4);
      const size_t h = Index(c0, c1, len);
      const uint16_t tag = Tag(h);
      for (size_t s = h & longMask_;; s = (s + 1) & longMask_) {
        const uint16_t t = longTags_[s];
        if (!t) break;
        if (t != tag) continue;
        const LongSlot& slot = longSlots_[s];
        if (slot.c0 != c0 || slot.c1 != c1 || slot.len != len) continue;
        const char16_t* key = &keyUnits_[slot.keyAt];
        size_t k = 8;
        while (k < len && upper[src[pos + k]] == key[k]) ++k;
        if (k < len) continue;
        Emit(static_cast<uint32_t>(slot.item), pos, len, dst);
        break;
      }
    }
  }

  // Matches arrive in text order. One that starts where all before it have
  // ended cannot be overtaken by them; until then matches are held, and a
  // run of overlapping ones is written in list order. len is the item's
  // length, which the caller knows from the match: reading it from the item
  // would make each match wait for the one before.
  void Emit(uint32_t item, size_t pos, size_t len, char16_t* dst) {
    __builtin_prefetch(&lower_[item]);
    const size_t end = pos + len;
    if (pos >= heldEnd_) {
      Flush(dst);
      held_ = Match{item, pos};
      holding_ = true;
    } else {
      if (cluster_.empty()) cluster_.push_back(held_);
      cluster_.push_back(Match{item, pos});
    }
    heldEnd_ = std::max(heldEnd_, end);
  }

  void Write(const Match& m, char16_t* dst) const {
    const LowerForm& form = lower_[m.item];
    const uint32_t len = form.len;
    char16_t* at = dst + m.pos;
    if (len <= 8 && m.pos + 8 <= textLength_) {
      // Two chunks read and written back, the units past the match as they
      // are: one pair of loads and stores instead of a loop of its length.
      const uint64_t k0 = Keep(len);
      const uint64_t k1 = Keep(len < 4 ? 0 : len - 4);
      PutChunk(at, (Chunk(at) & ~k0) | form.c0);
      PutChunk(at + 4, (Chunk(at + 4) & ~k1) | form.c1);
      return;
    }
    const char16_t* low = lowerUnits_.data() + form.at;
    if (len >= 8 && len <= 16) {
      // The first eight units and the last eight, which overlap: two copies
      // of a fixed size that stay inside the match, instead of a loop.
      std::memcpy(at, low, 8 * sizeof(char16_t));
      std::memcpy(at + len - 8, low + len - 8, 8 * sizeof(char16_t));
      return;
    }
    for (uint32_t k = 0; k < len; ++k) at[k] = low[k];
  }

  void Flush(char16_t* dst) {
    if (!cluster_.empty()) {
      std::sort(cluster_.begin(), cluster_.end(), [](const Match& a, const Match& b) {
        return a.item != b.item ? a.item < b.item : a.pos < b.pos;
      });
      for (const Match& m : cluster_) Write(m, dst);
      cluster_.clear();
    } else if (holding_) {
      Write(held_, dst);
    }
    holding_ = false;
  }

  // An item's lower-case form, in one place for the match that writes it.
  struct LowerForm {
    uint64_t c0 = 0;  // the form's first eight units, zero-padded, when it
    uint64_t c1 = 0;  // has no more than eight
    uint32_t at = 0;  // in lowerUnits_
    uint32_t len = 0;
  };
  std::vector<LowerForm> lower_;
  size_t textLength_ = 0;
  std::u16string lowerUnits_;
  std::vector<Node> nodes_;
  std::u16string keyUnits_;
  std::vector<LongSlot> longSlots_;
  std::vector<uint16_t> longTags_;
  size_t longMask_ = 0;
  int emptyNode_ = -1;
  std::vector<Slot> slots_;
  // Each slot's node, for the few words that begin keys of more lengths than
  // a slot holds: the slot itself keeps what every lookup needs.
  std::vector<uint32_t> slotNodes_;
  std::vector<uint16_t> tags_;
  size_t mask_ = 0;
  std::vector<uint64_t> filter_;
  std::vector<uint64_t> bits_;
  size_t maxSeg_ = 0;
  Match held_{0, 0};
  bool holding_ = false;
  std::vector<Match> cluster_;
  size_t heldEnd_ = 0;
};

// A list as the pass last saw it, all its units in one run: comparing a list
// with it then reads one run from start to end instead of the strings' own
// allocations, which a pass over a long text leaves far from the caches.
class ListCopy {
 public:
  explicit ListCopy(std::span<const std::u16string> items) {
    ends_.reserve(items.size());
    for (const std::u16string& item : items) {
      units_ += item;
      ends_.push_back(units_.size());
    }
  }
  bool Equals(std::span<const std::u16string> items) const {
    if (items.size() != ends_.size()) return false;
    size_t at = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (std::u16string_view(units_).substr(at, ends_[i] - at) != items[i]) return false;
      at = ends_[i];
    }
    return true;
  }

 private:
  std::u16string units_;
  std::vector<size_t> ends_;
};

// The matcher of the list the pass last ran with. The click almost always
// runs it with the same list as the click before, and a long list's tables
// cost what a pass over a megabyte or two of text does, where comparing the
// list with the one kept costs a small part of that.
Matcher& MatcherFor(std::span<const std::u16string> items) {
  struct Compiled {
    ListCopy items{{}};
    std::unique_ptr<Matcher> matcher;
  };
  thread_local Compiled last;
  if (!last.matcher || !last.items.Equals(items)) {
    // Both made before either is kept: a failure leaves the last pair whole.
    auto matcher = std::make_unique<Matcher>(items);
    ListCopy copy(items);
    last.matcher = std::move(matcher);
    last.items = std::move(copy);
  }
  return *last.matcher;
}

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
  MatcherFor(items).Apply(text.data(), text.data(), text.size());
}

void RunExclusionPass(TextEditor& editor, std::span<const std::u16string> items) {
  std::u16string text = editor.text();
  ApplyExclusions(text, items);
  editor.setText(TrimRight(text));
}

}  // namespace vellumor
