// UTF-8 to UTF-16 and back, sixteen bytes or eight units at a time, the
// units or bytes put together by byte shuffles (SSSE3). Built for SSSE3 alone
// and called only where the processor has it (core/CaseStream.cpp asks).
// Everything here has internal linkage and nothing calls into the standard
// library, so no code built for SSSE3 can be handed to another caller by the
// linker (as in core/CaseKernels.h).

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/Utf8Blocks.h"

namespace vellumor::detail {
namespace {

// For each mask of eight lanes (or bytes), the shuffle that moves the kept
// ones to the front, in order.
struct ShuffleTables {
  alignas(16) uint8_t lanes[256][16];  // 16-bit lanes
  alignas(16) uint8_t low[256][16];    // bytes 0-7 of a vector
  alignas(16) uint8_t high[256][16];   // bytes 8-15 of a vector
  uint8_t count[256];

  constexpr ShuffleTables() : lanes{}, low{}, high{}, count{} {
    for (int mask = 0; mask < 256; ++mask) {
      int k = 0;
      for (int j = 0; j < 16; ++j) lanes[mask][j] = low[mask][j] = high[mask][j] = 0x80;
      for (int bit = 0; bit < 8; ++bit) {
        if (!(mask >> bit & 1)) continue;
        lanes[mask][ptrdiff_t{2} * k] = static_cast<uint8_t>(2 * bit);
        lanes[mask][2 * k + 1] = static_cast<uint8_t>(2 * bit + 1);
        low[mask][k] = static_cast<uint8_t>(bit);
        high[mask][k] = static_cast<uint8_t>(8 + bit);
        ++k;
      }
      count[mask] = static_cast<uint8_t>(k);
    }
  }
};

constexpr ShuffleTables kShuffles{};

inline __m128i Bytes(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
inline __m128i Units(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i Table(const uint8_t* row) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}
inline unsigned Mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline unsigned AtLeast(__m128i v, int t) {
  return Mask(_mm_cmpeq_epi8(_mm_max_epu8(v, Bytes(t)), v));
}
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Sixteen bytes decoded at once when they hold sequences of one to three
// bytes, all valid; -1 for any other block, which the careful path takes.
// Every block is sixteen bytes on from the last, so that where the next one
// starts never waits on this one: a sequence that starts in the block and
// goes on past it is decoded here, and the continuation bytes it takes from
// the next block are `carried` into it (bit k: its byte k). Reads two bytes
// past the block and writes up to 16 units.
inline int DecodeBlock(const uint8_t* in, char16_t* out, unsigned carriedIn, unsigned* carried) {
  const __m128i v = Load(in);
  const __m128i zero = _mm_setzero_si128();
  const unsigned high = Mask(v);
  if ((high | carriedIn) == 0) {
    Store(out, _mm_unpacklo_epi8(v, zero));
    Store(out + 8, _mm_unpackhi_epi8(v, zero));
    *carried = 0;
    return 16;
  }
  const unsigned lead = AtLeast(v, 0xC0), lead3 = AtLeast(v, 0xE0);
  if (AtLeast(v, 0xF0)) return -1;
  const unsigned cont = high & ~lead;
  // Each lead byte followed by exactly its continuation bytes.
  const unsigned expected = ((lead & ~lead3) << 1) | (lead3 << 1) | (lead3 << 2) | carriedIn;
  if ((expected & 0xFFFF) != cont) return -1;
  const unsigned over = expected >> 16;
  const unsigned follow = ((in[16] & 0xC0) == 0x80) | ((in[17] & 0xC0) == 0x80) << 1;
  if (over & ~follow) return -1;
  const __m128i second = Load(in + 1);
  const __m128i overlong =
      _mm_and_si128(_mm_cmpeq_epi8(v, Bytes(0xE0)),
                    _mm_cmpeq_epi8(_mm_max_epu8(second, Bytes(0x9F)), Bytes(0x9F)));
  const __m128i surrogate = _mm_and_si128(
      _mm_cmpeq_epi8(v, Bytes(0xED)), _mm_cmpeq_epi8(_mm_max_epu8(second, Bytes(0xA0)), second));
  const __m128i twoOverlong = _mm_cmpeq_epi8(_mm_and_si128(v, Bytes(0xFE)), Bytes(0xC0));
  if (Mask(_mm_or_si128(twoOverlong, _mm_or_si128(overlong, surrogate)))) return -1;
  // Every byte's unit as if a sequence started there, then those of the
  // bytes that start one moved together.
  const __m128i third = Load(in + 2);
  const unsigned starts = ~cont & 0xFFFF;
  int o = 0;
  for (int half = 0; half < 2; ++half) {
    auto widen = [&](__m128i x) {
      return half ? _mm_unpackhi_epi8(x, zero) : _mm_unpacklo_epi8(x, zero);
    };
    const __m128i b0 = widen(v), b1 = _mm_and_si128(widen(second), Units(0x3F));
    const __m128i b2 = _mm_and_si128(widen(third), Units(0x3F));
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, Units(0x1F)), 6), b1);
    const __m128i three =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(b1, 6)), b2);
    __m128i r = Select(_mm_cmpgt_epi16(b0, Units(0xBF)), two, b0);
    r = Select(_mm_cmpgt_epi16(b0, Units(0xDF)), three, r);
    const unsigned keep = (starts >> (8 * half)) & 0xFF;
    Store(out + o, _mm_shuffle_epi8(r, Table(kShuffles.lanes[keep])));
    o += kShuffles.count[keep];
  }
  *carried = over;
  return o;
}

// As EncodeBlock8 in core/CaseStream.cpp, for units below U+0800; -1 for any
// other block. Writes up to 24 bytes.
inline int EncodeBlock(const char16_t* in, uint8_t* out) {
  const __m128i v = Load(in);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, Units(0xFF80)), zero);
  if (Mask(ascii) == 0xFFFF) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
    return 8;
  }
  if (Mask(_mm_cmpeq_epi16(_mm_and_si128(v, Units(0xF800)), zero)) != 0xFFFF) return -1;
  // Two bytes a unit, the second dropped for ASCII.
  const __m128i first = Select(ascii, v, _mm_or_si128(_mm_srli_epi16(v, 6), Units(0xC0)));
  const __m128i second = _mm_or_si128(_mm_and_si128(v, Units(0x3F)), Units(0x80));
  const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(second, 8));
  const unsigned keep = 0x5555 | (~Mask(ascii) & 0xAAAA);
  const unsigned lowKeep = keep & 0xFF, highKeep = keep >> 8;
  Store(out, _mm_shuffle_epi8(pairs, Table(kShuffles.low[lowKeep])));
  const int o = kShuffles.count[lowKeep];
  Store(out + o, _mm_shuffle_epi8(pairs, Table(kShuffles.high[highKeep])));
  return o + kShuffles.count[highKeep];
}

}  // namespace

size_t DecodeBlocksSsse3(const uint8_t* in, size_t n, char16_t* out, size_t* used) {
  size_t i = 0, o = 0;
  unsigned carried = 0;
  while (i + 18 <= n) {
    const int units = DecodeBlock(in + i, out + o, carried, &carried);
    if (units < 0) break;
    i += 16;
    o += static_cast<size_t>(units);
  }
  // The careful path goes on after what the last block took of the next.
  *used = i + (carried & 1) + (carried >> 1);
  return o;
}

size_t EncodeBlocksSsse3(const char16_t* in, size_t n, uint8_t* out, size_t* used) {
  size_t i = 0, o = 0;
  while (i + 8 <= n) {
    const int bytes = EncodeBlock(in + i, out + o);
    if (bytes < 0) break;
    i += 8;
    o += static_cast<size_t>(bytes);
  }
  *used = i;
  return o;
}

}  // namespace vellumor::detail
