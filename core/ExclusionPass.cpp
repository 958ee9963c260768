#include "core/ExclusionPass.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CaseModes.h"
#include "core/ExclusionIndex.h"
#include "core/MatchOrder.h"
#include "core/UnitTables.h"
#include "core/WordStarts.h"

// The pass works on the UTF-16 text itself, with the same unit-by-unit
// mappings as the case modes. Passing the text through an 8-bit code page
// instead would turn every character outside that page into its substitute
// and hand the user back a damaged text.
//
// Both passes lean on one fact of the mappings: no unit maps into or out of
// the delimiters. A replacement therefore changes no boundary, the delimiters
// can be read in the source as well as in the target, and the search copy
// never needs updating.
//
// The fast pass. Each key (an upper-cased item) is split at its first
// delimiter: the part before, its first word, must be exactly the word that
// starts at a candidate position of the text, because the text has a
// delimiter right where the key has one (or where it ends, for the boundary
// after). So one scan over the text's word starts (WordStarts.h), with one
// look-up per word (ExclusionIndex.h), finds every whole-word occurrence of
// every key at once; keys that go on past their first word are then checked
// only at the lengths they have. The matches are written in the order the
// item-by-item loop writes them (MatchOrder.h).

namespace vellumor {

namespace {

using detail::Chunk;
using detail::Delim;
using detail::ExclusionIndex;
using detail::ItemUnits;
using detail::Keep;
using detail::ListUnits;
using detail::Match;
using detail::Probe;
using detail::PutChunk;
using detail::WordStarts;

// The text of one pass: dst may be src itself.
struct PassText {
  const char16_t* src;
  char16_t* dst;
  size_t n;
  const char16_t* upper;  // the upper-case mapping of every unit
};

// A word of the text that passed the filter.
struct Candidate {
  size_t pos;
  size_t len;  // 0: a delimiter after a delimiter
  Probe probe;
};

class Matcher {
 public:
  explicit Matcher(std::span<const std::u16string> items) : Matcher(detail::UnitsOf(items)) {}

  // Scans src[0, n) and writes the replacements into dst, which may be src
  // itself: every write lands before the position being scanned, and a
  // replacement changes no delimiter.
  void Apply(const char16_t* src, char16_t* dst, size_t n) {
    order_.Reset();
    if (index_.empty() || n == 0) return;
    textLength_ = n;
    const PassText text{src, dst, n, detail::Tables().mapped[detail::kUp]};
    detail::DelimiterBits(src, n, bits_);
    WordStarts scan(bits_.data(), bits_.size(), n);
    // Two stretches of candidates: the slots of one are asked of the memory
    // while the lookups of the one before run, so that a slot's load has a
    // whole stretch's work to arrive in.
    Candidate buffers[2][64];
    size_t counts[2] = {0, 0};
    const size_t words = scan.stretches();
    for (size_t w = 0; w < words; ++w) {
      counts[w & 1] = Gather(text, scan, w, buffers[w & 1]);
      HashAndPrefetch(text, buffers[w & 1], counts[w & 1]);
      if (w > 0) LookUpAll(text, buffers[(w - 1) & 1], counts[(w - 1) & 1]);
    }
    if (words > 0) LookUpAll(text, buffers[(words - 1) & 1], counts[(words - 1) & 1]);
    order_.Flush([&](const Match& m) { Write(m, dst); });
  }

 private:
  using Slot = ExclusionIndex::Slot;

  explicit Matcher(ListUnits units)
      : lowerUnits_(std::move(units.lower)),
        lower_(std::move(units.items)),
        index_(units.upper, lowerUnits_, lower_) {}

  // The words of stretch w that pass the filter, gathered without a branch
  // on it (words pass too irregularly for a branch to be predicted).
  [[gnu::always_inline]] size_t Gather(const PassText& t, WordStarts& scan, size_t w,
                                       Candidate* found) const {
    const bool runs = index_.HasEmptyFirstWord();
    size_t count = 0;
    for (uint64_t starts = scan.Next(w, runs); starts; starts &= starts - 1) {
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(starts));
      const size_t p = w * 64 + k;
      if (runs && scan.IsDelimiter(w, k)) {
        found[count].pos = p;
        found[count++].len = 0;
        continue;
      }
      const size_t e = scan.WordEnd(w, k);
      const size_t len = e - p;
      const bool pass = index_.MayHold(t.upper[t.src[p]], t.upper[t.src[p + (len > 1)]],
                                       t.upper[t.src[e - 1]], len);
      found[count].pos = p;
      found[count].len = len;
      count += pass;
    }
    return count;
  }

  // The hashes of all of them first, each slot asked of the memory at once:
  // with a long list the slots are past the nearest caches, and their loads
  // then overlap instead of following one another.
  [[gnu::always_inline]] void HashAndPrefetch(const PassText& t, Candidate* found,
                                              size_t count) const {
    for (size_t c = 0; c < count; ++c) {
      Candidate& f = found[c];
      if (f.len == 0 || f.pos + 8 > t.n) continue;
      f.probe = ExclusionIndex::Hash(t.src, f.pos, f.len, t.upper);
      index_.Prefetch(f.probe);
    }
  }

  void LookUpAll(const PassText& t, const Candidate* found, size_t count) {
    for (size_t c = 0; c < count; ++c) LookUp(t, found[c]);
  }

  [[gnu::always_inline]] void LookUp(const PassText& t, const Candidate& c) {
    const size_t p = c.pos;
    const size_t len = c.len;
    if (len == 0) {
      TryLonger(t, index_.EmptyFirstWordLengths(), p);
      return;
    }
    const Slot* slot = p + 8 <= t.n ? index_.Lookup(c.probe, t.src, p, len, t.upper)
                                    : index_.Find(t.src, p, len, t.upper);
    if (!slot) return;
    // A word alone that no match before it reaches can only be overlapped
    // by the longer keys that start with it, which are written after it:
    // where that order is the list's, or makes no difference, it is written
    // from the slot, with nothing held for it. That write comes after the
    // longer keys are looked for, as those read the word from the text.
    const bool alone = p + len < t.n && slot->single >= 0;
    const bool now = alone && (slot->longer & ExclusionIndex::kDirect) && p >= order_.HeldEnd() &&
                     len <= 8 && p + 8 <= t.n;
    if (alone && !now) Emit(static_cast<uint32_t>(slot->single), p, len, t.dst);
    TryLongerAfter(t, *slot, p, len);
    if (now) WriteAlone(*slot, t.dst + p, len);
  }

  // Most words that begin longer keys are not followed by the rest of any
  // of them: the three units after the word tell most of those apart
  // without a look at the keys. Past the end of the text there is no unit,
  // and no key that needs one can match there.
  [[gnu::always_inline]] void TryLongerAfter(const PassText& t, const Slot& slot, size_t p,
                                             size_t len) {
    const size_t e = p + len;
    if ((slot.longer & ~ExclusionIndex::kDirect) && e + 1 < t.n &&
        ExclusionIndex::MayGoOn(slot, t.upper[t.src[e]], t.upper[t.src[e + 1]],
                                e + 2 < t.n ? t.upper[t.src[e + 2]] : u'\0'))
      TryLonger(t, index_.LongerLengths(slot), p);
  }

  // Keys that go on past their first word: the boundary after must be a
  // delimiter that exists, and then the whole upper-cased stretch is looked
  // up. Near the end of the text the units there are all there is; a key
  // that fits before the end has fewer than eight.
  void TryLonger(const PassText& t, std::span<const uint32_t> lengths, size_t pos) {
    const Probe head = pos + 8 <= t.n ? ExclusionIndex::Hash(t.src, pos, 8, t.upper)
                                      : ExclusionIndex::Padded(t.src, pos, t.n - pos, t.upper);
    for (const uint32_t len : lengths) {
      if (pos + len >= t.n || !Delim(t.src[pos + len])) continue;
      const int32_t item = index_.FindLonger(head, t.src, pos, len, t.upper);
      if (item >= 0) Emit(static_cast<uint32_t>(item), pos, len, t.dst);
    }
  }

  void Emit(uint32_t item, size_t pos, size_t len, char16_t* dst) {
    __builtin_prefetch(&lower_[item]);
    order_.Add(item, pos, len, [&](const Match& m) { Write(m, dst); });
  }

  // Two chunks read and written back, the units past the word as they are:
  // one pair of loads and stores instead of a loop of its length.
  static void WriteAlone(const Slot& slot, char16_t* at, size_t len) {
    PutChunk(at, (Chunk(at) & ~Keep(len)) | slot.l0);
    PutChunk(at + 4, (Chunk(at + 4) & ~Keep(len < 4 ? 0 : len - 4)) | slot.l1);
  }

  void Write(const Match& m, char16_t* dst) const {
    const ItemUnits& form = lower_[m.item];
    const uint32_t len = form.len;
    char16_t* at = dst + m.pos;
    if (len <= 8 && m.pos + 8 <= textLength_) {
      // As WriteAlone does, from the item's own form.
      PutChunk(at, (Chunk(at) & ~Keep(len)) | form.c0);
      PutChunk(at + 4, (Chunk(at + 4) & ~Keep(len < 4 ? 0 : len - 4)) | form.c1);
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

  std::u16string lowerUnits_;
  // Each item's lower-case form, in one place for the match that writes it.
  std::vector<ItemUnits> lower_;
  ExclusionIndex index_;
  size_t textLength_ = 0;
  std::vector<uint64_t> bits_;
  detail::MatchOrder order_;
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

bool IsExclusionDelimiter(char16_t c) { return detail::Delim(c); }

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
