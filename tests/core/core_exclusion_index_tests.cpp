#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/CaseModes.h"
#include "core/ExclusionIndex.h"
#include "core/UnitTables.h"

namespace vellumor {
namespace {

using detail::ExclusionIndex;
using Slot = ExclusionIndex::Slot;

// An index of a list, built as the pass builds it, with the list's units
// kept alive beside it.
class IndexOf {
 public:
  explicit IndexOf(const std::vector<std::u16string>& list) : units_(detail::UnitsOf(list)) {
    index_.emplace(units_.upper, units_.lower, units_.items);
  }
  const ExclusionIndex& operator*() const { return *index_; }
  const ExclusionIndex* operator->() const { return &*index_; }

 private:
  detail::ListUnits units_;
  std::optional<ExclusionIndex> index_;
};

const char16_t* Upper() { return detail::Tables().mapped[detail::kUp]; }

// The slot of word (in any case) as the pass asks for it: by its eight-unit
// probe in a text that goes on past it, and where it ends the text.
const Slot* Slots(const ExclusionIndex& index, const std::u16string& word) {
  const std::u16string text = word + u"        ";
  const Slot* slot = index.Lookup(ExclusionIndex::Hash(text.data(), 0, word.size(), Upper()),
                                  text.data(), 0, word.size(), Upper());
  if (word.size() < 8) {
    EXPECT_EQ(index.Find(word.data(), 0, word.size(), Upper()), slot) << "end";
  } else {
    // Ending the text, where fewer than eight units follow its first eight.
    EXPECT_EQ(index.Lookup(ExclusionIndex::Hash(word.data(), 0, word.size(), Upper()), word.data(),
                           0, word.size(), Upper()),
              slot)
        << "end";
  }
  return slot;
}

bool MayHold(const ExclusionIndex& index, const std::u16string& word) {
  const char16_t* up = Upper();
  return index.MayHold(up[word[0]], up[word[word.size() > 1]], up[word.back()], word.size());
}

TEST(ExclusionIndex, FindsEachKeysFirstWordInAnyCase) {
  const IndexOf index({u"new york", u"Apple", u"\u017ftop", u"abcdefghijklm", u"x", u"ab",
                       u"abcdefghijklmnopqrst"});
  for (const std::u16string word : {u"NEW", u"new", u"apple", u"APPLE", u"STOP", u"abcdefghijklm",
                                    u"X", u"aB", u"ABCDEFGHIJKLMNOPQRST"}) {
    EXPECT_TRUE(MayHold(*index, word)) << std::string(word.begin(), word.end());
    EXPECT_NE(Slots(*index, word), nullptr) << std::string(word.begin(), word.end());
  }
  // Words that differ from a key only past its first eight units, or past
  // its first sixteen.
  for (const std::u16string word :
       {u"york", u"appl", u"apples", u"abcdefghijkl", u"y", u"ba", u"abcdefghijXlm",
        u"abcdefghijklmnopqrsX", u"abcdefghijklmnoXqrst"})
    EXPECT_EQ(Slots(*index, word), nullptr) << std::string(word.begin(), word.end());
}

TEST(ExclusionIndex, AWordAloneIsTheLastItemOfItsKey) {
  const IndexOf index({u"cat", u"dog", u"CAT", u"cat food"});
  const Slot* cat = Slots(*index, u"cat");
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->single, 2);
  const Slot* dog = Slots(*index, u"dog");
  ASSERT_NE(dog, nullptr);
  EXPECT_EQ(dog->single, 1);
}

TEST(ExclusionIndex, KeepsTheLongerKeysOfAFirstWordByLength) {
  const IndexOf index({u"new york", u"new york city", u"new", u"NEW YORK", u"new jersey"});
  const Slot* slot = Slots(*index, u"new");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->single, 2);
  std::vector<uint32_t> lengths(index->LongerLengths(*slot).begin(),
                                index->LongerLengths(*slot).end());
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(lengths, (std::vector<uint32_t>{8, 10, 13}));
  const std::u16string text = u"New York City!\r\n";
  const auto head = ExclusionIndex::Hash(text.data(), 0, 8, Upper());
  EXPECT_EQ(index->FindLonger(head, text.data(), 0, 8, Upper()), 3);
  EXPECT_EQ(index->FindLonger(head, text.data(), 0, 13, Upper()), 1);
  EXPECT_EQ(index->FindLonger(head, text.data(), 0, 10, Upper()), -1);
  // A first word is followed by the rest of its keys' units, or not.
  EXPECT_TRUE(ExclusionIndex::MayGoOn(*slot, u' ', u'Y', u'O'));
}

TEST(ExclusionIndex, KeysThatBeginWithADelimiterAreKeptApart) {
  EXPECT_FALSE(IndexOf({u"a", u"b c"})->HasEmptyFirstWord());
  const IndexOf index({u"a", u".b", u". c"});
  ASSERT_TRUE(index->HasEmptyFirstWord());
  std::vector<uint32_t> lengths(index->EmptyFirstWordLengths().begin(),
                                index->EmptyFirstWordLengths().end());
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(lengths, (std::vector<uint32_t>{2, 3}));
}

// A word alone is written as found unless a longer key from it, earlier in
// the list, lowers its units differently (ſ and s both raise to S).
TEST(ExclusionIndex, TellsWhenAWordAloneMayBeWrittenAtOnce) {
  auto direct = [](const std::vector<std::u16string>& list) {
    const IndexOf index(list);
    const Slot* slot = Slots(*index, u"s");
    return slot && (slot->longer & ExclusionIndex::kDirect) != 0;
  };
  EXPECT_TRUE(direct({u"s", u"s t"}));
  EXPECT_TRUE(direct({u"s t", u"s"}));
  EXPECT_TRUE(direct({u"s", u"\u017f t"}));
  EXPECT_FALSE(direct({u"\u017f t", u"s"}));
}

TEST(ExclusionIndex, EmptyItemsMakeNoKey) {
  EXPECT_TRUE(IndexOf({u"", u""})->empty());
  EXPECT_FALSE(IndexOf({u"", u"a"})->empty());
}

// Tens of thousands of first words, past the size where the table is kept
// fuller: every one is still found, and words next to them are not.
TEST(ExclusionIndex, FindsEveryWordOfALongList) {
  auto word = [](size_t k) {
    std::u16string w;
    do {
      w += static_cast<char16_t>(u'a' + k % 26);
      k /= 26;
    } while (k);
    return w;
  };
  std::vector<std::u16string> list;
  for (size_t k = 0; k < 40000; ++k) list.push_back(word(2 * k));
  const IndexOf index(list);
  for (size_t k = 0; k < 40000; ++k) {
    ASSERT_NE(Slots(*index, word(2 * k)), nullptr) << k;
    ASSERT_EQ(Slots(*index, word(2 * k + 1)), nullptr) << k;
  }
}

}  // namespace
}  // namespace vellumor
