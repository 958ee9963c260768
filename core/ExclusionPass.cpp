#include "ExclusionPass.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "CaseModes.h"
#include "Stringy.h"
#include "UnitTables.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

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
    const __m128i b = _mm_or_si128(_mm_cmpeq_epi16(v, nak),
                                   _mm_cmpeq_epi16(_mm_or_si128(v, one), spaceOrExcl));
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
class Matcher {
 public:
  explicit Matcher(std::span<const std::u16string> items)
      : lowerAt_(items.size()), lowerLen_(items.size()) {
    std::vector<std::u16string> keys(items.size());
    size_t maxKey = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].empty()) continue;  // never matches (FindFirst gives -2)
      keys[i] = Upper(items[i]);
      lowerAt_[i] = static_cast<uint32_t>(lowerUnits_.size());
      lowerLen_[i] = static_cast<uint32_t>(items[i].size());
      lowerUnits_ += Lower(items[i]);
      maxKey = std::max(maxKey, items[i].size());
    }
    // Group the keys by their first word. Items with the same key match at
    // the same places, and the last of them in list order overwrites what
    // the others wrote, so only that one is kept.
    std::unordered_map<std::u16string, size_t> index;
    std::vector<std::u16string> firsts;
    std::vector<int64_t> singles;
    for (size_t i = 0; i < items.size(); ++i) {
      const std::u16string& key = keys[i];
      if (key.empty()) continue;
      const size_t seg = std::find_if(key.begin(), key.end(), Delim) - key.begin();
      auto [it, fresh] = index.try_emplace(key.substr(0, seg), nodes_.size());
      if (fresh) {
        nodes_.emplace_back();
        firsts.push_back(it->first);
        singles.push_back(-1);
        if (seg == 0) emptyNode_ = static_cast<int>(it->second);
      }
      Node& node = nodes_[it->second];
      if (seg == key.size()) {
        singles[it->second] = static_cast<int64_t>(i);
      } else {
        if (std::find(node.lengths.begin(), node.lengths.end(), key.size()) == node.lengths.end())
          node.lengths.push_back(key.size());
        multiKeys_[key] = static_cast<uint32_t>(i);
      }
    }
    // The map's own keys stay put, so views of them can index the lookup.
    for (const auto& [key, item] : multiKeys_) multiByView_.emplace(key, item);
    for (size_t k = 0; k < nodes_.size(); ++k) {
      Node& node = nodes_[k];
      node.single = singles[k];
      // Kept zero-padded to whole 64-bit chunks, as the words are hashed.
      node.keyAt = static_cast<uint32_t>(keyUnits_.size());
      node.len = static_cast<uint32_t>(firsts[k].size());
      keyUnits_ += firsts[k];
      keyUnits_.append((4 - firsts[k].size() % 4) % 4 + 4, u'\0');
    }
    BuildIndex(firsts);
    scratch_.assign(maxKey + 8, 0);
  }

  // Scans src[0, n) and writes the replacements into dst, which may be src
  // itself: every write lands before the position being scanned, and a
  // replacement changes no delimiter.
  void Apply(const char16_t* src, char16_t* dst, size_t n) {
    if (nodes_.empty() || n == 0) return;
    const char16_t* upper = detail::Tables().mapped[detail::kUp];
    DelimiterBits(src, n, bits_);
    const uint64_t* bits = bits_.data();
    const size_t words = bits_.size();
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
      // First the words of this stretch that pass both filters, without a
      // branch on the filters (they pass too irregularly to be predicted),
      // then the lookups for those.
      struct Candidate {
        size_t pos;
        size_t len;  // 0: a delimiter after a delimiter
      };
      Candidate found[64];
      size_t count = 0;
      for (; starts; starts &= starts - 1) {
        const unsigned k = static_cast<unsigned>(__builtin_ctzll(starts));
        const size_t p = w * 64 + k;
        if (emptyNode_ >= 0 && ((d >> k) & 1)) {
          found[count++] = Candidate{p, 0};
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
        const bool pass = (len <= maxSeg_) & Test(starts_, StartBit(u0, len)) &
                          Test(words_, WordBit(u0, upper[src[p + (len > 1)]], upper[src[e - 1]], len));
        found[count] = Candidate{p, len};
        count += pass;
      }
      for (size_t c = 0; c < count; ++c) {
        const size_t p = found[c].pos;
        const size_t len = found[c].len;
        if (len == 0) {
          TryLonger(nodes_[emptyNode_], src, dst, n, p, 0, upper);
          continue;
        }
        const int node = Find(src, p, len, n, upper);
        if (node < 0) continue;
        const Node& nd = nodes_[node];
        if (p + len < n && nd.single >= 0) Emit(static_cast<uint32_t>(nd.single), p, dst);
        if (!nd.lengths.empty()) TryLonger(nd, src, dst, n, p, 0, upper);
      }
    }
    Flush(dst);
  }

 private:
  struct Node {
    uint32_t keyAt = 0;      // the first word, upper case, in keyUnits_
    uint32_t len = 0;
    int64_t single = -1;     // the item that is this one word, if any
    std::vector<size_t> lengths;  // lengths of the longer keys
  };
  struct Slot {
    uint64_t hash = 0;
    int32_t node = -1;
    uint32_t len = 0;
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

  static uint64_t Mix(uint64_t h, uint64_t chunk) {
    h = (h ^ chunk) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }

  void BuildIndex(const std::vector<std::u16string>& firsts) {
    size_t size = 16;
    while (size < nodes_.size() * 2) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    starts_.assign(kFilterBits / 64, 0);
    words_.assign(kFilterBits / 64, 0);
    for (size_t k = 0; k < nodes_.size(); ++k) {
      const std::u16string& f = firsts[k];
      if (f.empty()) continue;
      maxSeg_ = std::max(maxSeg_, f.size());
      Set(starts_, StartBit(f[0], f.size()));
      Set(words_, WordBit(f[0], f[f.size() > 1], f.back(), f.size()));
      uint64_t h = f.size();
      for (size_t c = 0; c < f.size(); c += 4) h = Mix(h, Chunk(&keyUnits_[nodes_[k].keyAt + c]));
      size_t s = h & mask_;
      while (slots_[s].node >= 0) s = (s + 1) & mask_;
      slots_[s] = Slot{h, static_cast<int32_t>(k), static_cast<uint32_t>(f.size())};
    }
  }

  // Two filters over the words of the text, so that most of them cost no
  // lookup: the first unit with the length, and for long lists, where most
  // of those occur, the first two units and the last one as well.
  static constexpr size_t kFilterBits = 65536;
  static size_t StartBit(char16_t u0, size_t len) {
    return (static_cast<size_t>(u0) * 0x9E37u + len * 0x85EBu) & (kFilterBits - 1);
  }
  static size_t WordBit(char16_t u0, char16_t u1, char16_t last, size_t len) {
    const uint64_t h =
        (uint64_t{u0} | uint64_t{u1} << 16 | uint64_t{last} << 32 | uint64_t{len} << 48) *
        0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 48) & (kFilterBits - 1);
  }
  static bool Test(const std::vector<uint64_t>& bits, size_t b) { return (bits[b >> 6] >> (b & 63)) & 1; }
  static void Set(std::vector<uint64_t>& bits, size_t b) { bits[b >> 6] |= uint64_t{1} << (b & 63); }

  // The node whose first word is the upper case of src[p, p + len), or -1.
  int Find(const char16_t* src, size_t p, size_t len, size_t n, const char16_t* upper) {
    char16_t* buf = scratch_.data();
    if (len <= 8 && p + 8 <= n) {
      // Short words, the common case, without a loop of their own length.
      for (size_t k = 0; k < 8; ++k) buf[k] = upper[src[p + k]];
      static constexpr uint64_t keep[5] = {0, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFF, ~uint64_t{0}};
      const uint64_t c0 = Chunk(buf) & keep[len < 4 ? len : 4];
      const uint64_t c1 = Chunk(buf + 4) & keep[len < 4 ? 0 : len - 4];
      uint64_t h = Mix(len, c0);
      if (len > 4) h = Mix(h, c1);
      for (size_t s = h & mask_;; s = (s + 1) & mask_) {
        const Slot& slot = slots_[s];
        if (slot.node < 0) return -1;
        if (slot.hash == h && slot.len == len) {
          const char16_t* key = &keyUnits_[nodes_[slot.node].keyAt];
          if (Chunk(key) == c0 && (len <= 4 || Chunk(key + 4) == c1)) return slot.node;
        }
      }
    }
    for (size_t k = 0; k < len; ++k) buf[k] = upper[src[p + k]];
    std::memset(buf + len, 0, 4 * sizeof(char16_t));
    uint64_t h = len;
    for (size_t c = 0; c < len; c += 4) h = Mix(h, Chunk(buf + c));
    for (size_t s = h & mask_;; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.node < 0) return -1;
      if (slot.hash == h && slot.len == len &&
          std::equal(buf, buf + len, &keyUnits_[nodes_[slot.node].keyAt]))
        return slot.node;
    }
  }

  // Keys that go on past their first word: the boundary after must be a
  // delimiter that exists, and then the whole upper-cased stretch is looked up.
  void TryLonger(const Node& nd, const char16_t* src, char16_t* dst, size_t n, size_t pos,
                 size_t have, const char16_t* upper) {
    for (size_t len : nd.lengths) {
      if (pos + len >= n || !Delim(src[pos + len])) continue;
      char16_t* buf = scratch_.data();
      for (size_t k = have; k < len; ++k) buf[k] = upper[src[pos + k]];
      have = len;
      auto it = multiByView_.find(std::u16string_view(buf, len));
      if (it != multiByView_.end()) Emit(it->second, pos, dst);
    }
  }

  void Emit(uint32_t item, size_t pos, char16_t* dst) {
    if (pos >= clusterEnd_) Flush(dst);
    cluster_.push_back(Match{item, pos});
    clusterEnd_ = std::max(clusterEnd_, pos + lowerLen_[item]);
  }

  void Write(const Match& m, char16_t* dst) const {
    const char16_t* low = &lowerUnits_[lowerAt_[m.item]];
    const uint32_t len = lowerLen_[m.item];
    for (uint32_t k = 0; k < len; ++k) dst[m.pos + k] = low[k];
  }

  void Flush(char16_t* dst) {
    if (cluster_.size() == 1) {
      Write(cluster_[0], dst);
    } else if (cluster_.size() > 1) {
      std::sort(cluster_.begin(), cluster_.end(), [](const Match& a, const Match& b) {
        return a.item != b.item ? a.item < b.item : a.pos < b.pos;
      });
      for (const Match& m : cluster_) Write(m, dst);
    }
    cluster_.clear();
  }

  std::vector<uint32_t> lowerAt_;
  std::vector<uint32_t> lowerLen_;
  std::u16string lowerUnits_;
  std::vector<Node> nodes_;
  std::u16string keyUnits_;
  std::unordered_map<std::u16string, uint32_t> multiKeys_;
  std::unordered_map<std::u16string_view, uint32_t> multiByView_;
  int emptyNode_ = -1;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<uint64_t> starts_;
  std::vector<uint64_t> words_;
  std::vector<uint64_t> bits_;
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
