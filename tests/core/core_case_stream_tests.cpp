/*
 * Checks the UTF-8 decoder and encoder and the case stream by setting each against a second way to
 * the same result. Decoded text is compared with ICU, with the slow PlainDecode or with a table,
 * then encoded again to show that broken bytes survive the round trip. For the stream, Whole
 * converts a text in one go while Streamed feeds the same bytes in pieces, and both outputs must
 * be equal wherever the cuts fall.
 */
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/CaseModes.h"
#include "core/CaseStream.h"
#include "core/ExclusionPass.h"
#include "core/Utf8Blocks.h"

namespace vellumor {
namespace {

using Items = std::vector<std::u16string>;

std::u16string Decode(std::string_view bytes) {
  // No input gives more units than it has bytes: a four-byte sequence gives two units, a shorter
  // one gives one, and a byte that is not UTF-8 gives one.
  std::u16string units(bytes.size() + 1, u'\0');
  size_t used = 0;
  units.resize(DecodeUtf8Escaped(bytes.data(), bytes.size(), true, units.data(), &used, nullptr));
  return units;
}

std::string Encode(std::u16string_view units) {
  // Three bytes per unit is the worst case, reached by U+0800 to U+FFFF; a surrogate pair takes
  // four bytes for two units, and an escape goes back to one byte.
  std::string bytes(3 * units.size() + 4, '\0');
  size_t used = 0;
  bytes.resize(EncodeUtf8Escaped(units.data(), units.size(), true, bytes.data(), &used));
  return bytes;
}

// The whole text converted at once, as the window converts it, with the end
// of the text standing for a line break.
std::string Whole(int mode, const Items& items, std::string_view bytes) {
  std::string out;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    out = bytes.substr(0, 3);
    bytes.remove_prefix(3);
  }
  std::u16string text = Decode(bytes);
  ApplyCaseMode(mode, text);
  if (!items.empty()) {
    text += u"\r\n";
    ApplyExclusions(text, items);
    // Takes off the two units added above; this holds only while the exclusion pass leaves them
    // last in the text.
    text.resize(text.size() - 2);
  }
  return out + Encode(text);
}

// The stream fed in pieces cut at `cuts` (offsets, increasing).
std::string Streamed(int mode, const Items& items, std::string_view bytes,
                     const std::vector<size_t>& cuts) {
  std::string out;
  CaseStream stream(mode, items, [&](std::string_view b) { out.append(b); });
  size_t from = 0;
  for (size_t cut : cuts) {
    stream.Feed(bytes.substr(from, cut - from));
    from = cut;
  }
  stream.Feed(bytes.substr(from));
  // Until this call the stream can't know that the text has ended, so its output is complete only
  // afterwards.
  stream.Finish();
  return out;
}

TEST(Utf8Escaped, ValidTextDecodesAsIcuDoes) {
  for (const char* s :
       {"", "plain", "caf\xC3\xA9", "\xD0\x96\xD0\xB8\xD0\xB2", "\xE4\xB8\xAD\xE6\x96\x87",
        "\xF0\x9F\x98\x80 x \xF4\x8F\xBF\xBF", "\xEF\xBF\xBD\xEE\x80\x80", "a\r\nb\rc\n"}) {
    UChar buffer[64];
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(buffer, 64, &length, s, -1, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << s;
    EXPECT_EQ(Decode(s), std::u16string(reinterpret_cast<const char16_t*>(buffer), length)) << s;
    EXPECT_EQ(Encode(Decode(s)), s);
  }
}

// Each byte b that belongs to no valid sequence becomes the unit 0xDC00 + b, so \xFF gives U+DCFF.
// Valid UTF-8 never decodes to a surrogate without its partner, which lets the encoder tell an
// escape from real text and give the byte back.
TEST(Utf8Escaped, BytesThatAreNotUtf8StandAsLoneLowSurrogates) {
  struct Case {
    std::string bytes;
    std::u16string units;
    size_t first;
  };
  const std::vector<Case> cases = {
      {"a\xFF", u"a\xDCFF", 1},
      {"\xC3", u"\xDCC3", 0},  // cut off by the end
      {"\xE2\x82"
       "A",
       u"\xDCE2\xDC82"
       "A",
       0},                                                   // a sequence broken off
      {"x\xC0\x80", u"x\xDCC0\xDC80", 1},                    // overlong
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80", 0},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80", 0},  // above U+10FFFF
      {"\x80\xBF", u"\xDC80\xDCBF", 0},
  };
  for (const Case& c : cases) {
    std::u16string units(c.bytes.size() + 1, u'\0');
    size_t used = 0;
    std::optional<size_t> first;
    units.resize(
        DecodeUtf8Escaped(c.bytes.data(), c.bytes.size(), true, units.data(), &used, &first));
    EXPECT_EQ(units, c.units) << c.bytes;
    EXPECT_EQ(first, c.first) << c.bytes;
    EXPECT_EQ(Encode(units), c.bytes);
  }
}

// A plain one-sequence-at-a-time decoder to hold the fast loops against.
std::u16string PlainDecode(std::string_view bytes) {
  std::u16string out;
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  while (i < bytes.size()) {
    const uint8_t b = at(i);
    // 0 marks a byte that can't start a sequence: 0x80 to 0xBF only continue one, 0xC0 and 0xC1
    // could start only overlong forms, and 0xF5 onwards would pass U+10FFFF.
    const int length = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
    uint32_t cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool valid = length > 0 && i + length <= bytes.size();
    for (int k = 1; valid && k < length; ++k) {
      valid = (at(i + k) & 0xC0) == 0x80;
      cp = cp << 6 | (at(i + k) & 0x3F);
    }
    // Smallest code point that needs each length, indexed by that length. The bytes E0 9F 80 have
    // the right shape but give 0x7C0, below 0x800, so they are refused as overlong.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= least[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!valid) {
      out += static_cast<char16_t>(0xDC00 + b);
      // Steps over one byte only, so the bytes after it are judged afresh: ED A0 80 ends as three
      // escapes, because A0 and 80 can't start a sequence either.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D here and its lower
      // ten, 0x200, give DE00 on the next line.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

// Long runs of every kind of byte, so that the block loops see every
// sequence at every place in a block, cut off and broken ones too.
// Run with the loops the processor chose, then with the baseline ones.
class Utf8Loops : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    was_ = detail::Shuffles();
    detail::UseShuffles(GetParam());
  }
  void TearDown() override { detail::UseShuffles(was_); }
  bool was_ = false;
};

INSTANTIATE_TEST_SUITE_P(Shuffles, Utf8Loops, ::testing::Bool());

TEST_P(Utf8Loops, AnyBytesDecodeAsOneAtATimeAndComeBackUnchanged) {
  std::mt19937 random(7);
  // The first ten pieces are well-formed, and the 10 in the pick below depends on this order.
  // Broken ones may still join up, as \xC3 before \x80 makes a valid pair, so the expected text
  // comes from PlainDecode and not from the pieces.
  const char* pieces[] = {"a",
                          " ",
                          "\r\n",
                          "\xC3\xA9",
                          "\xD0\x96",
                          "\xE4\xB8\xAD",
                          "\xF0\x9F\x98\x80",
                          "\xE0\xA0\x80",
                          "\xED\x9F\xBF",
                          "\xEF\xBF\xBF",
                          "\xC3",
                          "\xE4\xB8",
                          "\x80",
                          "\xFF",
                          "\xC0\xAF",
                          "\xE0\x9F\x80",
                          "\xED\xA0\x80",
                          "\xF4\x90\x80\x80"};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const bool mostlyValid = round % 2 == 0;
    while (bytes.size() < 200) {
      // In even rounds about seven picks in eight are limited to the well-formed pieces, so long
      // valid runs are broken only now and then; odd rounds draw from all pieces alike.
      const size_t pick = random() % (mostlyValid && random() % 8 ? 10 : std::size(pieces));
      bytes += pieces[pick];
    }
    if (round % 3 == 0) bytes.resize(bytes.size() - random() % 3);
    const std::u16string units = Decode(bytes);
    ASSERT_EQ(units, PlainDecode(bytes)) << round;
    ASSERT_EQ(Encode(units), bytes) << round;
  }
}

TEST_P(Utf8Loops, ValidTextEncodesAsIcuDoes) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::u16string text;
    while (text.size() < 300) {
      // The ranges follow the encoded lengths, with the three-byte one split around the
      // surrogates: ICU reports an error for a lone surrogate, and the ASSERT below would stop the
      // test.
      const uint32_t ranges[][2] = {
          {0x20, 0x7E}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
      const auto& r = ranges[random() % 5];
      const uint32_t cp = r[0] + random() % (r[1] - r[0] + 1);
      if (cp >= 0x10000) {
        text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        text += static_cast<char16_t>(cp);
      }
    }
    std::string icu(4 * text.size(), '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(icu.data(), static_cast<int32_t>(icu.size()), &length,
                reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                &status);
    ASSERT_TRUE(U_SUCCESS(status));
    icu.resize(static_cast<size_t>(length));
    ASSERT_EQ(Encode(text), icu) << round;
    ASSERT_EQ(Decode(icu), text) << round;
  }
}

TEST(Utf8Escaped, AnUnfinishedSequenceWaitsForTheNextPiece) {
  const std::string bytes = "ab\xF0\x9F\x98";
  char16_t units[8];
  size_t used = 0;
  // Two units come out and used stops at 2 of the 5 bytes: with false for the end, the three bytes
  // of the open sequence stay for the caller to hand over again. With true they would be escaped.
  EXPECT_EQ(DecodeUtf8Escaped(bytes.data(), bytes.size(), false, units, &used, nullptr), 2u);
  EXPECT_EQ(used, 2u);
}

struct StreamCase {
  const char* what;
  std::string text;
  Items items;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.what; }

const StreamCase kStreamCases[] = {
    {"sentences", "one. two!  three? four,  five\r\nsix\rseven\nEIGHT \x15nine.\tten", {}},
    {"titles and context",
     "o'neil mcdonald-smith x2y \xCD\x85\xCD\x85\xCD\x85 a\xCD\x85\xCD\x85 z",
     {}},
    {"other scripts",
     "caf\xC3\xA9 \xD0\xB6\xD0\xB8\xD0\xB2. \xE4\xB8\xAD \xF0\x9F\x98\x80 \xCE\xB1\xCE\xB2 "
     "\xC3\x85\xC3\xA6",
     {}},
    {"a byte-order mark", "\xEF\xBB\xBFhello world. again", {}},
    {"bytes that are not UTF-8",
     "ab\xFF"
     "cd. \xC3 x\xE2\x82 y \xED\xA0\x80z.\xF0\x9F",
     {}},
    {"empty", "", {u"apple"}},
    {"only a byte-order mark", "\xEF\xBB\xBF", {u"apple"}},
    {"listed words, the last one too",
     "i love my iphone. iphones are great\r\nApple pie and NEW YORK, new york!\nnew york",
     {u"iphone", u"new", u"new york", u"McDonald", u"pie"}},
    {"a listed word after a byte-order mark",
     "\xEF\xBB\xBF"
     "apple pie",
     {u"apple", u"pie"}},
    {"listed words in other scripts",
     "\xD0\xBC\xD0\xB8\xD1\x80 \xD0\xBC\xD0\xB8\xD1\x80. \xF0\x9F\x98\x80 \xF0\x9F\x98\x80\r\n",
     {u"\u043C\u0438\u0440", u"\U0001F600"}},
    {"a text ending in a line break", "ipad IPAD\r\n", {u"ipad"}},
};

class CaseStreamCuts : public ::testing::TestWithParam<StreamCase> {};

// Every mode, with every piece size and with the text cut once at every
// offset, gives the bytes of the whole text converted at once.
TEST_P(CaseStreamCuts, WritesWhatTheWholeTextGives) {
  const StreamCase& c = GetParam();
  // Relies on the modes being consecutive values from kSentenceCase to kToggleCase.
  for (int mode = kSentenceCase; mode <= kToggleCase; ++mode) {
    const std::string whole = Whole(mode, c.items, c.text);
    EXPECT_EQ(Streamed(mode, c.items, c.text, {}), whole) << "mode " << mode;
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      ASSERT_EQ(Streamed(mode, c.items, c.text, {cut}), whole) << "mode " << mode << " cut " << cut;
    }
    for (size_t piece = 1; piece <= c.text.size(); ++piece) {
      std::vector<size_t> cuts;
      for (size_t at = piece; at < c.text.size(); at += piece) cuts.push_back(at);
      ASSERT_EQ(Streamed(mode, c.items, c.text, cuts), whole)
          << "mode " << mode << " piece " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, CaseStreamCuts, ::testing::ValuesIn(kStreamCases));

TEST(CaseStream, ConvertsAsTheButtonsDoWithoutTrimmingOrAdding) {
  struct Case {
    int mode;
    Items items;
    std::string in, out;
  };
  // In the list rows a word counts before a full stop, an exclamation mark or the end, but not
  // before a comma or semicolon, between brackets, or inside a longer word such as iphones. The
  // McDonald row expects mcdonald, so the list's own capitals don't reach the output. The toggle
  // row expects \xC3\x85 to stay although \xC3\x89 is lowered.
  const std::vector<Case> cases = {
      {kSentenceCase,
       {},
       "hello world. this is it!  two spaces?x  \r\n\r\n",
       "Hello world. This is it!  Two spaces?X  \r\n\r\n"},
      {kTitleCase, {}, "hELLO wORLD\n", "Hello World\n"},
      {kToggleCase, {}, "Hello \xC3\x85 \xC3\x89", "hELLO \xC3\x85 \xC3\xA9"},
      {kUpperCase,
       {u"iphone"},
       "i love my iphone. iphones are great",
       "I LOVE MY iphone. IPHONES ARE GREAT"},
      {kUpperCase, {u"pie"}, "apple pie", "APPLE pie"},
      {kUpperCase, {u"ipad"}, "ipad, (ipad) ipad;", "IPAD, (IPAD) IPAD;"},
      {kTitleCase, {u"new york"}, "i like new york!", "I Like new york!"},
      {kUpperCase, {u"McDonald"}, "mcdonald", "mcdonald"},
      {kUpperCase,
       {},
       "a\xFF"
       "b\r\n",
       "A\xFF"
       "B\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Streamed(c.mode, c.items, c.in, {}), c.out) << c.in;
}

TEST(CaseStream, ReportsTheFirstByteThatIsNotUtf8) {
  CaseStream stream(kUpperCase, {}, [](std::string_view) {});
  stream.Feed(
      "\xEF\xBB\xBF"
      "ab\xC3");
  EXPECT_EQ(stream.FirstInvalidOffset(), std::nullopt);  // may still be finished
  stream.Feed("x\xFF");
  stream.Finish();
  // The mark's three bytes and ab put \xC3 at offset 5. The x proves it broken, and the \xFF at 7
  // doesn't replace the first find.
  EXPECT_EQ(stream.FirstInvalidOffset(), 5u);
}

// A long text in pieces of a few KB, with a list: the window the stream
// keeps stays small, and the bytes are the whole text's.
TEST(CaseStream, LongTextInPieces) {
  std::string text;
  std::mt19937 random(3);
  const char* words[] = {"apple ",    "pie. ",
                         "new york ", "\xD0\xB6\xD0\xB8\xD0\xB2 ",
                         "\r\n",      "\xF0\x9F\x98\x80",
                         "iphone!",   "x\xFF",
                         "  ",        "\xE4\xB8\xAD"};
  while (text.size() < 300000) text += words[random() % std::size(words)];
  const Items items = {u"apple", u"new york", u"iphone", u"\u0436\u0438\u0432"};
  for (int mode = kSentenceCase; mode <= kToggleCase; ++mode) {
    std::vector<size_t> cuts;
    // Steps of 4093 to 4099 bytes make the cuts drift, so they can fall inside words, line breaks
    // and multi-byte sequences.
    for (size_t at = 4093; at < text.size(); at += 4093 + random() % 7) cuts.push_back(at);
    EXPECT_EQ(Streamed(mode, items, text, cuts), Whole(mode, items, text)) << "mode " << mode;
  }
}

}  // namespace
}  // namespace vellumor
