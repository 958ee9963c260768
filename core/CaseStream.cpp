#include "core/CaseStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/CaseModes.h"
#include "core/ExclusionPass.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellumor {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + the byte (0x80..0xFF)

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

}  // namespace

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
    if (length == 2) {
      out[o++] = static_cast<char16_t>((b & 0x1F) << 6 | (in[i + 1] & 0x3F));
    } else if (length == 3) {
      out[o++] =
          static_cast<char16_t>((b & 0x0F) << 12 | (in[i + 1] & 0x3F) << 6 | (in[i + 2] & 0x3F));
    } else {
      const uint32_t cp = static_cast<uint32_t>(b & 0x07) << 18 |
                          static_cast<uint32_t>(in[i + 1] & 0x3F) << 12 |
                          static_cast<uint32_t>(in[i + 2] & 0x3F) << 6 | (in[i + 3] & 0x3F);
      out[o++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    i += static_cast<size_t>(length);
  }
  *used = i;
  return o;
}

size_t EncodeUtf8Escaped(const char16_t* in, size_t n, bool last, char* bytes, size_t* used) {
  auto* out = reinterpret_cast<uint8_t*>(bytes);
  size_t i = 0, o = 0;
  while (i < n) {
#if defined(__SSE2__)
    while (i + 8 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(v, v));
      i += 8;
      o += 8;
    }
    if (i >= n) break;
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
  FeedBytes(bytes.data(), bytes.size(), false);
}

void CaseStream::Finish() {
  if (!started_) StartText();
  FeedBytes(nullptr, 0, true);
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
  if (ready > written_) {
    out_.resize(3 * (ready - written_));
    size_t used = 0;
    const size_t bytes =
        EncodeUtf8Escaped(units + written_, ready - written_, true, out_.data(), &used);
    sink_(std::string_view(out_.data(), bytes));
  }
  const size_t keepFrom = ready > longest_ ? ready - longest_ : 0;
  window_.erase(0, keepFrom);
  written_ = ready - keepFrom;
}

}  // namespace vellumor
