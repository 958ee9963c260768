// Values in the settings document: names, formats, the form storage and the
// exclusion list's load and save rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/ExclusionListStore.h"
#include "settings/FormStorage.h"
#include "settings/SettingsXml.h"
#include "tests/settings/settings_test_support.h"

namespace vellumor {
namespace {

using testing::WithForm1;

// Only direct children are listed, in document order, so comparing the result checks the order of
// elements as well as their presence.
std::vector<std::string> ChildNames(const XmlElement& element) {
  std::vector<std::string> names;
  for (const XmlElement& child : element.children) names.push_back(child.name);
  return names;
}

TEST(SettingsNames, KeepTheAllowedCharactersAndReplaceTheRest) {
  struct Case {
    std::string_view name;
    std::string element;
  };
  // Letters, digits, hyphen, dot, colon and underscore stay. The two bytes of the accented letter
  // give one underscore, so the name is taken as UTF-8 characters and not as bytes. Different
  // names can meet in one element: "a/b" and "a_b" both become "a_b".
  const Case cases[] = {
      {"ExclusionCount", "ExclusionCount"},
      {"MinMaxPos(1920x1080)", "MinMaxPos_1920x1080_"},
      {"cbClipAutoOnOff.Checked", "cbClipAutoOnOff.Checked"},
      {"a-b.c:d_9", "a-b.c:d_9"},
      {"a/b\\c,d", "a_b_c_d"},
      {"caf\xC3\xA9", "caf_"},  // one replacement per character
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeElementName(c.name), c.element) << c.name;
}

TEST(SettingsNames, WhiteSpaceOrNothingIsRefused) {
  // White space is an error and is not replaced by an underscore like other characters that are
  // not allowed. An empty name has no valid element either.
  for (std::string_view name : {"a b", "tab\there", "line\nbreak", ""}) {
    EXPECT_THROW(SanitizeElementName(name), SettingsError) << name;
  }
  SettingsDocument document;
  FormStorage storage(document);
  EXPECT_THROW(storage.WriteString("Item 0", u"x"), SettingsError);
  // The document has no form element yet, and the read throws all the same. A bad name is
  // therefore reported even where the lookup would only have found nothing and returned the
  // default.
  EXPECT_THROW(storage.ReadInteger("Item 0", 0), SettingsError);
}

TEST(SettingsValues, IntegersReadAsDecimalOrMinusOne) {
  struct Case {
    std::u16string text;
    int value;
  };
  // Text that is present but not a whole decimal number in int range gives -1. Nothing is trimmed,
  // so " 1" fails, and 2147483648 fails by one. A caller cannot tell such damage from a stored
  // "-1".
  const Case cases[] = {
      {u"0", 0},
      {u"42", 42},
      {u"-5", -5},
      {u"+7", 7},
      {u"007", 7},
      {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},
      {u"2147483648", -1},
      {u"99999999999999999999", -1},
      {u"abc", -1},
      {u"", -1},
      {u"-", -1},
      {u" 1", -1},
      {u"1 ", -1},
      {u"1.5", -1},
      {u"0x10", -1},
      {u"\uFF11", -1},  // a full-width digit
  };
  for (const Case& c : cases) {
    SettingsDocument document = WithForm1({{"N", c.text}});
    // The default of 123 is no expected value, so a reader that fell back to it for unreadable
    // text would fail here.
    EXPECT_EQ(FormStorage(document).ReadInteger("N", 123), c.value);
  }
  EXPECT_EQ(FormatIntegerValue(-1), u"-1");
  // The smallest int has no positive counterpart in the type, so a formatter that negates the
  // number first would overflow.
  EXPECT_EQ(FormatIntegerValue(INT32_MIN), u"-2147483648");
}

TEST(SettingsValues, BooleansReadByTheTable) {
  struct Case {
    std::u16string text;
    bool value;
  };
  // Words are matched whole and without regard to case, so "T" and "yes " with its trailing space
  // are false. Other text counts as a number and is true when it is not zero: "2.5" is true and
  // "0.0" false. The value 99999999999 is true although it does not fit an int, so the integer
  // reader, which would give -1 for "2.5", is no model for these rules.
  const Case cases[] = {
      {u"TRUE", true},   {u"true", true}, {u"tRuE", true}, {u"YES", true},
      {u"yes", true},    {u"Y", true},    {u"y", true},    {u"FALSE", false},
      {u"false", false}, {u"NO", false},  {u"no", false},  {u"N", false},
      {u"n", false},     {u"1", true},    {u"0", false},   {u"-3", true},
      {u"00", false},    {u"2.5", true},  {u"0.0", false}, {u"99999999999", true},
      {u"abc", false},   {u"", false},    {u"T", false},   {u"yes ", false},
      {u"ON", false},
  };
  for (const Case& c : cases) {
    SettingsDocument document = WithForm1({{"B", c.text}});
    FormStorage storage(document);
    // The default passed is the opposite of the expected value, so returning it for stored text
    // would fail each case.
    EXPECT_EQ(storage.ReadBoolean("B", !c.value), c.value)
        << std::string(c.text.begin(), c.text.end());
  }
  EXPECT_EQ(FormatBooleanValue(true), u"TRUE");
  EXPECT_EQ(FormatBooleanValue(false), u"FALSE");
}

TEST(FormStorageTest, AbsentValuesGiveTheDefault) {
  SettingsDocument document;
  FormStorage storage(document);
  EXPECT_EQ(storage.ReadInteger("N", 17), 17);
  EXPECT_EQ(storage.ReadString("S", u"dflt"), u"dflt");
  EXPECT_TRUE(storage.ReadBoolean("B", true));
  EXPECT_FALSE(storage.ValueExists("N"));
  // Reading must leave the tree alone. If a lookup created elements, just opening the settings
  // would change what is saved.
  EXPECT_TRUE(document.root.children.empty()) << "reading created elements";
}

TEST(FormStorageTest, AnEmptyElementIsAnEmptyValue) {
  SettingsDocument document = WithForm1({{"S", u""}});
  FormStorage storage(document);
  EXPECT_TRUE(storage.ValueExists("S"));
  EXPECT_EQ(storage.ReadString("S", u"dflt"), u"");
  // The default stands in only for a missing element. An empty one is a value that is not a
  // number, hence -1 and not 5.
  EXPECT_EQ(storage.ReadInteger("S", 5), -1);
}

TEST(FormStorageTest, FirstWriteAppendsLaterWritesChangeInPlace) {
  SettingsDocument document;
  // With another element already in the root, the form is appended after it and is found at index
  // 1 below.
  document.root.AppendChild("Other");
  FormStorage storage(document);
  storage.WriteInteger("A", 1);
  storage.WriteString("B", u"b");
  storage.WriteBoolean("C", false);
  // This second write to A must change the first element's text. Appending again would leave two
  // elements called A and alter the order.
  storage.WriteInteger("A", 2);
  storage.WriteString("MinMaxPos(800x600)", u"x");
  ASSERT_EQ(ChildNames(document.root), (std::vector<std::string>{"Other", "Form1"}));
  const XmlElement& form = document.root.children[1];
  EXPECT_EQ(ChildNames(form), (std::vector<std::string>{"A", "B", "C", "MinMaxPos_800x600_"}));
  EXPECT_EQ(form.children[0].text, u"2");
  EXPECT_EQ(form.children[2].text, u"FALSE");
  EXPECT_EQ(storage.ReadString("MinMaxPos(800x600)", u""), u"x");
}

TEST(FormStorageTest, ValuesOfAnotherFormAreApart) {
  SettingsDocument document = WithForm1({{"N", u"1"}});
  FormStorage other(document, "Form2");
  // There is no Form2 element yet, so the default comes back although Form1 holds a value of the
  // same name.
  EXPECT_EQ(other.ReadInteger("N", -7), -7);
  other.WriteInteger("N", 2);
  EXPECT_EQ(FormStorage(document).ReadInteger("N", 0), 1);
  EXPECT_EQ(ChildNames(document.root), (std::vector<std::string>{"Form1", "Form2"}));
}

TEST(FormStorageTest, ReadOnlySkipsEveryWrite) {
  SettingsDocument document = WithForm1({{"N", u"1"}});
  // A full copy is kept so that the comparison catches any change at all, including a new empty
  // element.
  const SettingsDocument before = document;
  FormStorage storage(document, kMainFormName, /*readOnly=*/true);
  storage.WriteInteger("N", 2);
  storage.WriteString("New", u"x");
  storage.WriteBoolean("B", true);
  // The list is saved through the storage's own write methods, so the read-only switch covers it
  // without a check by the caller.
  SaveExclusionItems(storage, std::vector<std::u16string>{u"a"});
  EXPECT_EQ(document, before);
  EXPECT_EQ(storage.ReadInteger("N", 0), 1);
}

TEST(FormStorageTest, SeesChangesMadeToTheDocumentDirectly) {
  SettingsDocument document = WithForm1({{"A", u"1"}});
  FormStorage storage(document);
  EXPECT_EQ(storage.ReadInteger("A", 0), 1);
  XmlElement& form = document.root.children[0];
  // The first element loses its name and a later one takes it over. A storage that remembered
  // where it found A would still return 1.
  form.children[0].name = "Renamed";
  XmlElement renamedAgain("A");
  renamedAgain.text = FormatIntegerValue(3);
  form.children.push_back(std::move(renamedAgain));
  EXPECT_EQ(storage.ReadInteger("A", 0), 3);
  // The whole document is replaced under the storage, which refers to the object and not to its
  // old elements. A is gone, so the default 0 is returned.
  document = SettingsDocument();
  EXPECT_EQ(storage.ReadInteger("A", 0), 0);
}

// ---------------------------------------------------------------------------
// The exclusion list

TEST(ExclusionListStoreTest, ItemNamesAreDecimalWithoutLeadingZeros) {
  EXPECT_EQ(ExclusionItemName(0), "Item0");
  EXPECT_EQ(ExclusionItemName(9), "Item9");
  EXPECT_EQ(ExclusionItemName(10), "Item10");
}

TEST(ExclusionListStoreTest, LoadFollowsTheCountNotTheItems) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<const char*, std::u16string>> values;
    std::vector<std::u16string> loaded;
  };
  // ExclusionCount holds the last index, not the number of items: 0 loads one item and 2 loads
  // three, with empty text for those that are missing. A negative or unreadable count loads none,
  // whatever items are present. Items are found by name, so their order in the file does not
  // matter.
  const Case cases[] = {
      {"no values", {}, {}},
      {"count -1", {{"ExclusionCount", u"-1"}, {"Item0", u"a"}}, {}},
      {"count -5", {{"ExclusionCount", u"-5"}, {"Item0", u"a"}}, {}},
      {"count abc", {{"ExclusionCount", u"abc"}, {"Item0", u"a"}}, {}},
      {"count 0", {{"ExclusionCount", u"0"}, {"Item0", u"a"}, {"Item1", u"b"}}, {u"a"}},
      {"count 2, one item", {{"ExclusionCount", u"2"}, {"Item0", u"a"}}, {u"a", u"", u""}},
      {"items out of order",
       {{"Item1", u"b"}, {"ExclusionCount", u"1"}, {"Item0", u"a"}},
       {u"a", u"b"}},
      {"repeats and empty texts kept",
       {{"ExclusionCount", u"2"}, {"Item0", u"a"}, {"Item1", u"a"}, {"Item2", u""}},
       {u"a", u"a", u""}},
      {"Item01 is not Item1", {{"ExclusionCount", u"1"}, {"Item01", u"x"}}, {u"", u""}},
  };
  for (const Case& c : cases) {
    SettingsDocument document = WithForm1(c.values);
    EXPECT_EQ(LoadExclusionItems(FormStorage(document)), c.loaded) << c.what;
  }
}

TEST(ExclusionListStoreTest, SaveWritesLastIndexThenItems) {
  SettingsDocument document;
  FormStorage storage(document);
  SaveExclusionItems(storage, std::vector<std::u16string>{});
  // An empty list is stored as last index -1. A 0 here would load as one item.
  EXPECT_EQ(storage.ReadString("ExclusionCount", u""), u"-1");
  EXPECT_FALSE(storage.ValueExists("Item0"));

  SaveExclusionItems(storage, std::vector<std::u16string>{u"apple", u"new york"});
  // The count was written by the first save and is changed in place by the second, so it stays
  // ahead of the items.
  EXPECT_EQ(ChildNames(document.root.children[0]),
            (std::vector<std::string>{"ExclusionCount", "Item0", "Item1"}));
  EXPECT_EQ(storage.ReadString("ExclusionCount", u""), u"1");
  EXPECT_EQ(LoadExclusionItems(storage), (std::vector<std::u16string>{u"apple", u"new york"}));
}

TEST(ExclusionListStoreTest, ShrinkingLeavesTheOldItemsUnloaded) {
  SettingsDocument document;
  FormStorage storage(document);
  SaveExclusionItems(storage, std::vector<std::u16string>{u"one", u"two", u"three"});
  SaveExclusionItems(storage, std::vector<std::u16string>{u"two"});
  EXPECT_EQ(storage.ReadString("ExclusionCount", u""), u"0");
  EXPECT_EQ(storage.ReadString("Item0", u""), u"two");
  // These two are left over from the longer list. Saving does not remove them, and only the count
  // of 0 keeps them from being loaded.
  EXPECT_EQ(storage.ReadString("Item1", u""), u"two");
  EXPECT_EQ(storage.ReadString("Item2", u""), u"three");
  // And after the file round trip the next start sees one item.
  SettingsDocument reread = ParseSettingsXml(WriteSettingsXml(document)).document.value();
  EXPECT_EQ(LoadExclusionItems(FormStorage(reread)), std::vector<std::u16string>{u"two"});
}

TEST(ExclusionListStoreTest, ADamagedCountIsBounded) {
  struct Case {
    int count;
    size_t loaded;
  };
  // A last index of kMaxExclusionItems - 1 is the highest that is taken in full, and anything
  // above it is cut to the same number of items. For 2147483647 the limit must be applied before
  // adding one, as the sum would overflow an int.
  const Case cases[] = {
      {kMaxExclusionItems - 2, size_t(kMaxExclusionItems - 1)},
      {kMaxExclusionItems - 1, size_t(kMaxExclusionItems)},
      {kMaxExclusionItems, size_t(kMaxExclusionItems)},
      {2147483647, size_t(kMaxExclusionItems)},
  };
  for (const Case& c : cases) {
    SettingsDocument document =
        WithForm1({{"ExclusionCount", FormatIntegerValue(c.count)}, {"Item0", u"first"}});
    const std::vector<std::u16string> items = LoadExclusionItems(FormStorage(document));
    // The size must be right before going on, because front() and back() on an empty vector are
    // undefined.
    ASSERT_EQ(items.size(), c.loaded) << c.count;
    EXPECT_EQ(items.front(), u"first");
    EXPECT_EQ(items.back(), u"");
  }
}

TEST(ExclusionListStoreTest, AFullListSavesAndLoadsWhole) {
  std::vector<std::u16string> items;
  items.reserve(kMaxExclusionItems);
  for (int i = 0; i < kMaxExclusionItems; ++i) items.push_back(FormatIntegerValue(i));
  SettingsDocument document;
  FormStorage storage(document);
  SaveExclusionItems(storage, items);
  SettingsDocument reread = ParseSettingsXml(WriteSettingsXml(document)).document.value();
  EXPECT_EQ(LoadExclusionItems(FormStorage(reread)), items);
}

}  // namespace
}  // namespace vellumor
