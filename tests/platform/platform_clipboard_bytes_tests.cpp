// The text made of a clipboard transfer's bytes is the text the same bytes
// make in one go, however the bytes came in pieces; and how many bytes a
// read may take in.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QString>
#include <cstdint>
#include <string>

#include "platform/clipboard/ClipboardBytes.h"
#include "platform/clipboard/ClipboardReadLimit.h"
#include "platform/editor/LineBreaks.h"
#include "tests/support/Sanitizers.h"

namespace vellumor {
namespace {

// Builds the expected text: the whole buffer is decoded in one call and its line breaks converted
// after that. The length is passed explicitly, so a zero byte inside the string does not cut the
// decoding short.
std::u16string InOneGo(const std::string& bytes, ClipboardBytes::Encoding encoding) {
  const qsizetype n = static_cast<qsizetype>(bytes.size());
  return linebreaks::FromClipboard(encoding == ClipboardBytes::Encoding::Utf8
                                       ? QString::fromUtf8(bytes.data(), n)
                                       : QString::fromLatin1(bytes.data(), n));
}

TEST(ClipboardBytesTest, TheTextIsTheSameHoweverTheBytesArePieced) {
  const std::string cases[] = {
      "",
      "abc",
      "a\nb\r\nc\rd\r",
      "\r\n\r\n\n\n\r\r\n",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      std::string("ab\0cd\nef", 8),
      std::string("\0", 1),
      "ends inside a character \xc3",
      "ends inside a character \xe2\x82",
      "ends inside a character \xf0\x9f\x98",
      "ends in a stray continuation \x82",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split to end the \x escape
      "\xef\xbb\xbf"
      "begins with a byte-order mark",
      "invalid \xff\xfe and \xc3\n lead",
      "lines\nof\ntext\n",
  };
  // A size of 1 puts every multi-byte character and every CR LF across pieces, while 4 MiB holds
  // each case whole, so both extremes must give the same text.
  const size_t pieceSizes[] = {1, 2, 3, 7, size_t{4} << 20};
  for (const std::string& bytes : cases) {
    for (const auto encoding : {ClipboardBytes::Encoding::Utf8, ClipboardBytes::Encoding::Latin1}) {
      for (const size_t pieceSize : pieceSizes) {
        SCOPED_TRACE(testing::Message()
                     << '"' << bytes << "\" in pieces of " << pieceSize
                     << (encoding == ClipboardBytes::Encoding::Utf8 ? " as UTF-8" : " as Latin-1"));
        ClipboardBytes received(pieceSize);
        // In parts of sizes that do not match the pieces'.
        for (size_t at = 0; at < bytes.size(); at += 5)
          received.Append(bytes.data() + at, std::min<size_t>(5, bytes.size() - at));
        // Size counts the bytes received, not the characters they decode to: "caf\xc3\xa9" alone
        // counts 5, though it makes four characters.
        EXPECT_EQ(received.Size(), bytes.size());
        EXPECT_EQ(received.TakeText(encoding), InOneGo(bytes, encoding));
        // Taking the text also empties the object.
        EXPECT_EQ(received.Size(), 0u);
      }
    }
  }
}

struct LimitCase {
  std::uint64_t available;
  std::uint64_t limit;
};

// The cases sit around the point where the ceiling takes over: 2048 MiB / 4 is exactly 512 MiB,
// 2047 MiB gives 511.75 MiB, and 64 GiB would give 16 GiB but is held to 512 MiB.
TEST(ClipboardReadLimitTest, AQuarterOfTheMemoryAvailableAndNeverMoreThanTheCeiling) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  const LimitCase cases[] = {
      {std::uint64_t{64} * 1024 * MiB, 512 * MiB},
      {2048 * MiB, 512 * MiB},
      {2047 * MiB, 2047 * MiB / 4},
      {400 * MiB, 100 * MiB},
      {0, 0},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.available);
    EXPECT_EQ(ClipboardReadLimitFor(c.available), c.limit);
  }
}

// A data-segment limit set on the process is memory it cannot have.
TEST(ClipboardReadLimitTest, AProcessLimitLowersTheMemoryAvailable) {
  if (test::kAddressSanitizer) {
    GTEST_SKIP() << "under AddressSanitizer a lowered data limit ends the program in the "
                    "sanitizer's own mmap";
  }
  const std::uint64_t available = MemoryAvailableToProcess();
  ASSERT_GT(available, 0u);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &before), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without privileges.
  rlimit lower = before;
  lower.rlim_cur = static_cast<rlim_t>(available / 2);
  // setrlimit refuses a soft limit above the hard one.
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < lower.rlim_cur)
    lower.rlim_cur = before.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &lower), 0);
  // Both values are read while the lowered limit is in force, and the old limit is restored before
  // the checks. With 1600 MiB available, the limit becomes 800 MiB and a read may take 200 MiB.
  const std::uint64_t limited = MemoryAvailableToProcess();
  const std::uint64_t limit = ClipboardReadLimit();
  setrlimit(RLIMIT_DATA, &before);
  EXPECT_EQ(limited, static_cast<std::uint64_t>(lower.rlim_cur));
  EXPECT_EQ(limit, ClipboardReadLimitFor(limited));
}

}  // namespace
}  // namespace vellumor
