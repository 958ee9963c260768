#include "core/CaseStream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/CaseModes.h"
#include "core/ExclusionPass.h"
#include "core/Utf8Blocks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellumor {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + the byte (0x80..0xFF)

#if VELLUMOR_SSSE3_BLOCKS
bool CpuHasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
bool shuffles = CpuHasSsse3();
#else
constexpr bool shuffles = false;
#endif

inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }
inline bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The range the second byte of a sequence must be in, which rules out
// overlong forms, surrogates and code points above U+10FFFF.
inline bool SecondByteFits(uint8_t lead, uint8_t second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return IsContinuation(second);
  }
}

inline int SequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Of the `have` bytes at p (a lead byte first), how many begin a valid
// sequence of `length` bytes.
inline int ValidPrefix(const uint8_t* p, int have, int length) {
  if (have < 2 || !SecondByteFits(p[0], p[1])) return 1;
  int k = 2;
  while (k < have && k < length && IsContinuation(p[k])) ++k;
  return k;
}

// The units of one valid sequence of `length` bytes at p.
inline size_t WriteSequence(const uint8_t* p, int length, char16_t* out) {
  const uint32_t b = p[0];
  if (length == 2) {
    out[0] = static_cast<char16_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
    return 1;
  }
  if (length == 3) {
    out[0] = static_cast<char16_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    return 1;
  }
  const uint32_t cp = (b & 0x07) << 18 | uint32_t{p[1] & 0x3Fu} << 12 |
                      uint32_t{p[2] & 0x3Fu} << 6 | (p[3] & 0x3Fu);
  out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  return 2;
}

// Widens ASCII bytes while they last; returns how many were done.
inline size_t AsciiRun(const uint8_t* in, size_t n, char16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // out has room for every byte of the input, so a whole block may be
  // stored even when only its start is ASCII.
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    const int high = _mm_movemask_epi8(v);
    if (high) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    i += 16;
  }
#endif
  while (i < n && in[i] < 0x80) {
    out[i] = in[i];
    ++i;
  }
  return i;
}

#if defined(__SSE2__)
inline __m128i Bytes(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
// Bit k set where byte k is at least t.
inline unsigned AtLeast(__m128i v, int t) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, Bytes(t)), v)));
}

// Every byte's unit of a block as if a sequence started there.
inline void BlockUnits(__m128i v, const uint8_t* in, char16_t* unit) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
  const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2));
  for (int half = 0; half < 2; ++half) {
    auto widen = [&](__m128i x) {
      return half ? _mm_unpackhi_epi8(x, zero) : _mm_unpacklo_epi8(x, zero);
    };
    const __m128i b0 = widen(v), b1 = _mm_and_si128(widen(second), _mm_set1_epi16(0x3F));
    const __m128i b2 = _mm_and_si128(widen(third), _mm_set1_epi16(0x3F));
    const __m128i two =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1F)), 6), b1);
    const __m128i three =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(b1, 6)), b2);
    const __m128i is2 = _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xBF));
    const __m128i is3 = _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xDF));
    __m128i r = _mm_or_si128(_mm_and_si128(is2, two), _mm_andnot_si128(is2, b0));
    r = _mm_or_si128(_mm_and_si128(is3, three), _mm_andnot_si128(is3, r));
    _mm_store_si128(reinterpret_cast<__m128i*>(unit + ptrdiff_t{8} * half), r);
  }
}

// The valid sequences of one to three bytes that start in the next sixteen
// bytes, decoded at once, except one that the block cuts off at its end,
// which the next block starts with; *taken is the bytes they cover. -1 for a
// block with anything else, which the careful path takes. Reads two bytes
// past the block.
inline int DecodeBlock16(const uint8_t* in, char16_t* out, int* taken) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
  if (high == 0) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
    *taken = 16;
    return 16;
  }
  const unsigned lead = AtLeast(v, 0xC0), lead3 = AtLeast(v, 0xE0);
  if (AtLeast(v, 0xF0)) return -1;
  const unsigned cont = high & ~lead;
  const unsigned lead2 = lead & ~lead3;
  // Each lead byte followed by exactly its continuation bytes.
  const unsigned expected = (lead2 << 1) | (lead3 << 1) | (lead3 << 2);
  if ((expected & 0xFFFF) != cont) return -1;
  unsigned starts = ~cont & 0xFFFF;
  int end = 16;
  if (expected >> 16) {
    // The last sequence goes on past the block.
    end = 31 - __builtin_clz(starts);
    starts &= ~(1u << end);
  }
  __m128i bad = _mm_cmpeq_epi8(_mm_and_si128(v, Bytes(0xFE)), Bytes(0xC0));  // overlong
  if (lead3) {
    const __m128i next = _mm_srli_si128(v, 1);
    const __m128i overlong =
        _mm_and_si128(_mm_cmpeq_epi8(v, Bytes(0xE0)),
                      _mm_cmpeq_epi8(_mm_max_epu8(next, Bytes(0x9F)), Bytes(0x9F)));
    const __m128i surrogate = _mm_and_si128(_mm_cmpeq_epi8(v, Bytes(0xED)),
                                            _mm_cmpeq_epi8(_mm_max_epu8(next, Bytes(0xA0)), next));
    bad = _mm_or_si128(bad, _mm_or_si128(overlong, surrogate));
  }
  if (static_cast<unsigned>(_mm_movemask_epi8(bad)) & ((1u << end) - 1)) return -1;
  alignas(16) char16_t unit[16];
  BlockUnits(v, in, unit);
  // The units of the bytes that do start a sequence, in order, without a
  // branch per unit.
  int o = 0;
  for (int k = 0; k < 16; ++k) {
    out[o] = unit[k];
    o += static_cast<int>((starts >> k) & 1);
  }
  *taken = end;
  return o;
}

// Eight units without surrogates encoded at once; -1 when one is there.
// Writes up to four bytes past what it returns.
inline int EncodeBlock8(const char16_t* in, uint8_t* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i zero = _mm_setzero_si128();
  auto none = [&](int mask, int equal) {
    return _mm_movemask_epi8(
               _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(mask))),
                               _mm_set1_epi16(static_cast<short>(equal)))) == 0;
  };
  auto all = [&](__m128i test) { return _mm_movemask_epi8(test) == 0xFFFF; };
  const __m128i upper9 = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
  if (all(_mm_cmpeq_epi16(upper9, zero))) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
    return 8;
  }
  if (!none(0xF800, 0xD800)) return -1;
  const __m128i upper5 = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
  if (all(_mm_cmpeq_epi16(upper5, zero)) && none(0xFF80, 0)) {
    // Two bytes each, the lead byte first in memory.
    const __m128i first = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
    const __m128i second =
        _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(first, _mm_slli_epi16(second, 8)));
    return 16;
  }
  // Each unit's bytes in a word of its own, and their count, then the words
  // put one after the other, without a branch per unit.
  alignas(16) uint32_t word[8];
  alignas(16) uint16_t length[8];
  for (int half = 0; half < 2; ++half) {
    const __m128i c = half ? _mm_unpackhi_epi16(v, zero) : _mm_unpacklo_epi16(v, zero);
    const __m128i low6 = _mm_or_si128(_mm_and_si128(c, _mm_set1_epi32(0x3F)), _mm_set1_epi32(0x80));
    const __m128i mid6 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0x3F)),
                                      _mm_set1_epi32(0x80));
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0xC0)),
                                     _mm_slli_epi32(low6, 8));
    const __m128i three =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 12), _mm_set1_epi32(0xE0)),
                     _mm_or_si128(_mm_slli_epi32(mid6, 8), _mm_slli_epi32(low6, 16)));
    const __m128i is2 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F));
    const __m128i is3 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF));
    __m128i w = _mm_or_si128(_mm_and_si128(is2, two), _mm_andnot_si128(is2, c));
    w = _mm_or_si128(_mm_and_si128(is3, three), _mm_andnot_si128(is3, w));
    _mm_store_si128(reinterpret_cast<__m128i*>(word + ptrdiff_t{4} * half), w);
  }
  const __m128i ascii = _mm_cmpeq_epi16(upper9, zero);
  const __m128i belowThree = _mm_cmpeq_epi16(upper5, zero);
  _mm_store_si128(reinterpret_cast<__m128i*>(length),
                  _mm_add_epi16(_mm_set1_epi16(3), _mm_add_epi16(ascii, belowThree)));
  int o = 0;
  for (int k = 0; k < 8; ++k) {
    std::memcpy(out + o, &word[k], 4);
    o += length[k];
  }
  return o;
}
#endif

}  // namespace

namespace detail {
#if VELLUMOR_SSSE3_BLOCKS
bool Shuffles() { return shuffles; }
void UseShuffles(bool on) { shuffles = on && CpuHasSsse3(); }
#else
bool Shuffles() { return false; }
void UseShuffles(bool) {}
#endif
}  // namespace detail

size_t DecodeUtf8Escaped(const char* bytes, size_t n, bool last, char16_t* out, size_t* used,
                         std::optional<size_t>* firstInvalid) {
  const auto* in = reinterpret_cast<const uint8_t*>(bytes);
  size_t i = 0, o = 0;
  auto escape = [&] {
    if (firstInvalid && !*firstInvalid) *firstInvalid = i;
    out[o++] = static_cast<char16_t>(kEscapeBase + in[i]);
    ++i;
  };
  while (i < n) {
#if VELLUMOR_SSSE3_BLOCKS
    if (shuffles) {
      size_t taken = 0;
      o += detail::DecodeBlocksSsse3(in + i, n - i, out + o, &taken);
      i += taken;
      if (i >= n) break;
    }
#endif
#if defined(__SSE2__)
    if (!shuffles && i + 18 <= n) {
      int taken = 0;
      const int units = DecodeBlock16(in + i, out + o, &taken);
      if (units > 0) {
        i += static_cast<size_t>(taken);
        o += static_cast<size_t>(units);
        continue;
      }
    }
#endif
    const uint8_t b = in[i];
    if (b < 0x80) {
      const size_t run = AsciiRun(in + i, n - i, out + o);
      i += run;
      o += run;
      continue;
    }
    const int length = SequenceLength(b);
    if (length == 0) {
      escape();
      continue;
    }
    const size_t have = std::min<size_t>(n - i, static_cast<size_t>(length));
    const int valid = ValidPrefix(in + i, static_cast<int>(have), length);
    if (valid < length) {
      // Cut off by the end of the piece: the rest may come with the next one.
      if (!last && static_cast<size_t>(valid) == have) break;
      escape();
      continue;
    }
    o += WriteSequence(in + i, length, out + o);
    i += static_cast<size_t>(length);
  }
  *used = i;
  return o;
}

size_t EncodeUtf8Escaped(const char16_t* in, size_t n, bool last, char* bytes, size_t* used) {
  auto* out = reinterpret_cast<uint8_t*>(bytes);
  size_t i = 0, o = 0;
  while (i < n) {
#if VELLUMOR_SSSE3_BLOCKS
    if (shuffles) {
      size_t taken = 0;
      o += detail::EncodeBlocksSsse3(in + i, n - i, out + o, &taken);
      i += taken;
      if (i >= n) break;
    }
#endif
#if defined(__SSE2__)
    if (i + 8 <= n) {
      const int written = EncodeBlock8(in + i, out + o);
      if (written >= 0) {
        i += 8;
        o += static_cast<size_t>(written);
        continue;
      }
    }
#endif
    const char16_t c = in[i];
    if (c < 0x80) {
      out[o++] = static_cast<uint8_t>(c);
      ++i;
    } else if (c < 0x800) {
      out[o++] = static_cast<uint8_t>(0xC0 | c >> 6);
      out[o++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      ++i;
    } else if (IsHigh(c) && i + 1 < n && IsLow(in[i + 1])) {
      const uint32_t cp =
          0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      out[o++] = static_cast<uint8_t>(0xF0 | cp >> 18);
      out[o++] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      out[o++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      out[o++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      i += 2;
    } else if (IsHigh(c) && i + 1 == n && !last) {
      break;  // its other half comes with the next units
    } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out[o++] = static_cast<uint8_t>(c - kEscapeBase);
      ++i;
    } else {
      // Any other unit, a surrogate left alone included, as three bytes.
      out[o++] = static_cast<uint8_t>(0xE0 | c >> 12);
      out[o++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      out[o++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  *used = i;
  return o;
}

void ConvertWholeText(int mode, std::span<const std::u16string> items, std::u16string& text) {
  ApplyCaseMode(mode, text);
  const bool anyItem = std::any_of(items.begin(), items.end(),
                                   [](const std::u16string& item) { return !item.empty(); });
  if (!anyItem) return;
  text.append(u"\r\n");
  ApplyExclusions(text, items);
  text.resize(text.size() - 2);
}

CaseStream::CaseStream(int mode, std::span<const std::u16string> items, Sink sink)
    : mode_(mode), sink_(std::move(sink)) {
  for (const std::u16string& item : items) {
    // An empty item never matches.
    if (item.empty()) continue;
    items_.push_back(item);
    longest_ = std::max(longest_, item.size());
  }
}

void CaseStream::Feed(std::string_view bytes) {
  if (!started_) {
    const size_t take = std::min(bytes.size(), 3 - head_.size());
    head_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (head_.size() < 3) return;
    StartText();
  }
  // In slices that keep the units and bytes of one in the processor's cache
  // from decoding to encoding.
  constexpr size_t kSlice = size_t{64} * 1024;
  while (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), kSlice);
    FeedBytes(bytes.data(), n, false);
    bytes.remove_prefix(n);
    if (pending_ >= kSlice * 16) Flush();
  }
  Flush();
}

void CaseStream::Flush() {
  if (pending_ == 0) return;
  const size_t n = pending_;
  pending_ = 0;
  sink_(std::string_view(out_.data(), n));
}

void CaseStream::Encode(const char16_t* units, size_t n) {
  if (out_.size() < pending_ + 3 * n + 4) out_.resize(pending_ + 3 * n + 4);
  size_t used = 0;
  pending_ += EncodeUtf8Escaped(units, n, true, out_.data() + pending_, &used);
}

void CaseStream::Finish() {
  if (!started_) StartText();
  FeedBytes(nullptr, 0, true);
  Flush();
}

void CaseStream::StartText() {
  started_ = true;
  std::string head = std::move(head_);
  if (head == "\xEF\xBB\xBF") {
    sink_(head);
    fed_ = head.size();
    return;
  }
  FeedBytes(head.data(), head.size(), false);
}

void CaseStream::FeedBytes(const char* p, size_t n, bool last) {
  const size_t prefix = ConversionPrefix();
  source_.resize(prefix + held_.size() + 8 + n + 1);
  size_t units = prefix;
  std::optional<size_t> invalid;
  if (!held_.empty()) {
    // The sequence cut off at the end of the last piece, with as much of this
    // one as it can need.
    const size_t before = held_.size();
    const size_t take = std::min<size_t>(n, 4);
    held_.append(p, take);
    size_t used = 0;
    units += DecodeUtf8Escaped(held_.data(), held_.size(), last && take == n, &source_[units],
                               &used, &invalid);
    if (invalid && !firstInvalid_) firstInvalid_ = fed_ - before + *invalid;
    const size_t left = held_.size() - used;
    if (left <= take) {
      held_.clear();
      p += take - left;
      n -= take - left;
      fed_ += take - left;
    } else {
      held_.erase(0, used);
      p += take;
      n -= take;
      fed_ += take;
    }
  }
  if (n > 0 || last) {
    size_t used = 0;
    invalid.reset();
    units += DecodeUtf8Escaped(p, n, last, &source_[units], &used, &invalid);
    if (invalid && !firstInvalid_) firstInvalid_ = fed_ + *invalid;
    held_.append(p + used, n - used);
    fed_ += n;
  }
  TakeUnits(prefix, units - prefix, last);
}

// The units the conversion of the next piece needs before it so that its
// units come out as in the whole text: sentence case looks at the two units
// before each one, title case at whether the converted unit before it is a
// letter (stood in for by one unit that converts to the same answer).
size_t CaseStream::ConversionPrefix() {
  if (mode_ == kSentenceCase) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(seen_, 2));
    source_.resize(std::max<size_t>(source_.size(), 2));
    for (size_t j = 0; j < k; ++j) source_[j] = lastSource_[2 - k + j];
    return k;
  }
  if (mode_ == kTitleCase && seen_ > 0) {
    source_.resize(std::max<size_t>(source_.size(), 1));
    source_[0] = lastWasLetter_ ? u'A' : u' ';
    return 1;
  }
  return 0;
}

void CaseStream::TakeUnits(size_t prefix, size_t count, bool last) {
  if (count > 0) {
    const size_t total = prefix + count;
    if (mode_ == kSentenceCase) {
      // The prefix holds the units before this piece, so the last two units
      // of prefix and piece together are the text's.
      if (total >= 2) lastSource_[0] = source_[total - 2];
      lastSource_[1] = source_[total - 1];
    }
    ConvertCase(mode_, std::u16string_view(source_.data(), total), source_.data());
    if (mode_ == kTitleCase) lastWasLetter_ = IsLetterUnit(source_[total - 1]);
    seen_ += count;
    if (longest_ == 0) {
      // No pass: nothing to hold back.
      Encode(source_.data() + prefix, count);
      return;
    }
    window_.append(source_.data() + prefix, count);
  }
  Emit(last);
}

// A unit is final once the pass can see every item that might cover it with
// the units around it: `longest_` units on either side. Those before stay in
// the window as context; the pass runs again over them, on the converted
// units as they were before it, as the whole-text pass would see them.
void CaseStream::Emit(bool last) {
  size_t ready = window_.size();
  if (!last) {
    ready = ready > longest_ ? ready - longest_ : 0;
    if (ready > written_ && IsHigh(window_[ready - 1])) --ready;
    if (ready <= written_) return;
  }
  const char16_t* units = window_.data();
  if (longest_ > 0) {
    passed_.assign(window_);
    // The end of the text counts as a line break, as the editor's CR LF.
    if (last) passed_.append(u"\r\n");
    ApplyExclusions(passed_, items_);
    units = passed_.data();
  }
  if (ready > written_) Encode(units + written_, ready - written_);
  const size_t keepFrom = ready > longest_ ? ready - longest_ : 0;
  window_.erase(0, keepFrom);
  written_ = ready - keepFrom;
}

}  // namespace vellumor
