// The settings file's bytes: what the writer produces, what the reader makes
// of files we wrote and of files edited by hand.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "settings/ExclusionListStore.h"
#include "settings/FormStorage.h"
#include "settings/SettingsXml.h"
#include "tests/settings/settings_test_support.h"

namespace vellumor {
namespace {

using testing::Fixture;

SettingsDocument Parse(std::string_view bytes) {
  XmlParseResult result = ParseSettingsXml(bytes);
  // A failure is recorded with the parser's line and reason, and the test goes on with an empty
  // document. The fatal ASSERT form cannot be used here, because it returns without a value.
  EXPECT_TRUE(result.document.has_value())
      << "line " << result.error.line << ": " << result.error.reason;
  return result.document.value_or(SettingsDocument());
}

// The storage is opened without a form name, which means Form1, the form the fixtures and the
// inline documents use.
std::vector<std::u16string> ItemsOf(SettingsDocument& document) {
  FormStorage storage(document);
  return LoadExclusionItems(storage);
}

// The document starts out empty, so the result also carries the default declaration and encoding
// and can be compared with a whole file.
std::string WrittenWithItems(const std::vector<std::u16string>& items) {
  SettingsDocument document;
  FormStorage storage(document);
  SaveExclusionItems(storage, items);
  return WriteSettingsXml(document);
}

// "encoding_utf8.xml" -> "encoding_utf8", as a test name.
std::string FixtureName(std::string_view file) {
  // The test framework accepts only letters, digits and underscores in a parameter's name.
  // "encoding_iso8859-1.xml" is cut at the dot and becomes "encoding_iso8859_1".
  std::string name(file.substr(0, file.find('.')));
  for (char& c : name) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// ---------------------------------------------------------------------------
// Byte-exact writing and reading back

struct ListFixture {
  const char* file;
  std::vector<std::u16string> items;
};

class ListFixtureTest : public ::testing::TestWithParam<ListFixture> {};

// The expected bytes come from a stored file, not from the reader, so a mistake shared by writer
// and reader cannot cancel itself out.
TEST_P(ListFixtureTest, WriterProducesTheFixtureByteForByte) {
  EXPECT_EQ(WrittenWithItems(GetParam().items), Fixture(GetParam().file));
}

TEST_P(ListFixtureTest, FixtureReadsBackAsTheSameList) {
  SettingsDocument document = Parse(Fixture(GetParam().file));
  EXPECT_EQ(ItemsOf(document), GetParam().items);
}

// Here the document comes from the parser, so this also covers what the list does not hold, such
// as the declaration, the encoding and the line ends.
TEST_P(ListFixtureTest, ReadingAndWritingAgainChangesNoByte) {
  const std::string bytes = Fixture(GetParam().file);
  EXPECT_EQ(WriteSettingsXml(Parse(bytes)), bytes);
}

// The last text of the escaping fixture begins with a null character, so its length of 12 is
// given. Without it the string would end at once and the control characters and range limits after
// it would go untested.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ListFixtureTest,
    ::testing::Values(
        ListFixture{"two_items.xml", {u"apple", u"new york"}},
        ListFixture{
            "escaping.xml",
            {u"AT&T <x>", u"caf\u00E9", u"\u0416", u"\U0001F600", u"&amp;", u"", u"\"it's\"",
             std::u16string(u"\0\u0008\t\u000B\u001F ~\u007F\u0080\u00FF\u0100\uFFFF", 12)}}),
    [](const auto& info) { return FixtureName(info.param.file); });

TEST(SettingsXmlWriter, EscapesEachCodeUnitByTheTable) {
  struct Case {
    std::u16string text;
    std::string written;
  };
  // Each UTF-16 code unit is escaped on its own, so U+1F600 becomes two references, one for each
  // surrogate. Units below 0x100 get two hexadecimal digits and the others four, in upper case.
  // Tab, carriage return and line feed stay raw while other control characters below the space are
  // escaped. Raw output ends at 0x7F, so what is written is plain ASCII.
  const Case cases[] = {
      {u"AT&T <x>", "AT&amp;T &lt;x&gt;"},
      {u"\"'", "&quot;&apos;"},
      {u"caf\u00E9", "caf&#xE9;"},
      {u"\u0416", "&#x0416;"},
      {u"\U0001F600", "&#xD83D;&#xDE00;"},
      {std::u16string(1, char16_t(0xDC00)), "&#xDC00;"},  // a lone surrogate as it stands
      {u"\t\r\n", "\t\r\n"},
      {u"\u000B\u000C\u000E\u001F", "&#x0B;&#x0C;&#x0E;&#x1F;"},
      {u" ~\u007F", " ~\u007F"},
      {u"\u0080\u00FF\u0100\uABCD", "&#x80;&#xFF;&#x0100;&#xABCD;"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeXmlText(c.text), c.written);
}

TEST(SettingsXmlWriter, EmptyDocumentIsTheDeclarationAndASelfClosingRoot) {
  // A new document is declared as windows-1252, lines end in CR LF, and a root without children is
  // written as one self-closing tag.
  EXPECT_EQ(WriteSettingsXml(SettingsDocument()),
            "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"no\"?>\r\n"
            "<Configuration/>\r\n");
}

// ---------------------------------------------------------------------------
// Encodings

struct EncodingFixture {
  const char* file;
  // This pairs the byte form with the encoding's name, which is kept because the declaration has
  // to be written back with it.
  FileEncoding encoding;
  std::string_view start;  // the first bytes of what is written back
};

class EncodingFixtureTest : public ::testing::TestWithParam<EncodingFixture> {};

TEST_P(EncodingFixtureTest, ReadsTheItemsAndWritesTheSameBytesBack) {
  const std::string bytes = Fixture(GetParam().file);
  SettingsDocument document = Parse(bytes);
  EXPECT_EQ(document.encoding, GetParam().encoding);
  // The second character does not exist in ISO-8859-1. It can still be stored in that fixture,
  // because the writer puts characters beyond ASCII into references.
  EXPECT_EQ(ItemsOf(document), (std::vector<std::u16string>{u"caf\u00E9", u"\u0416"}));
  EXPECT_EQ(WriteSettingsXml(document), bytes);
}

TEST_P(EncodingFixtureTest, ChangedDocumentKeepsItsEncoding) {
  SettingsDocument document = Parse(Fixture(GetParam().file));
  FormStorage storage(document);
  const std::vector<std::u16string> items{u"\u00FCber", u"x"};
  SaveExclusionItems(storage, items);
  const std::string written = WriteSettingsXml(document);
  // The prefix includes the byte order mark where the encoding has one, so a lost mark fails here
  // even if the text could still be read.
  EXPECT_TRUE(written.starts_with(GetParam().start)) << written.substr(0, 64);
  SettingsDocument again = Parse(written);
  EXPECT_EQ(again.encoding, GetParam().encoding);
  EXPECT_EQ(ItemsOf(again), items);
}

// The UTF-16 prefix contains null bytes and needs its length of 12: two for the mark and ten for
// the five characters "<?xml". As a plain literal it would end at the first null and check only
// three bytes.
INSTANTIATE_TEST_SUITE_P(
    Encodings, EncodingFixtureTest,
    ::testing::Values(EncodingFixture{"encoding_utf8.xml",
                                      {FileEncodingForm::Utf8, "UTF-8"},
                                      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\""},
                      EncodingFixture{"encoding_utf16le.xml",
                                      {FileEncodingForm::Utf16LE, "UTF-16"},
                                      std::string_view("\xFF\xFE<\0?\0x\0m\0l\0", 12)},
                      EncodingFixture{"encoding_iso8859-1.xml",
                                      {FileEncodingForm::EightBit, "ISO-8859-1"},
                                      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\""}),
    [](const auto& info) { return FixtureName(info.param.file); });

// Each code unit is split into two bytes, so U+00E9 gives E9 00 in little-endian order and 00 E9
// in big-endian order. Surrogates need no special care, being two units already.
std::string Utf16(std::u16string_view text, bool littleEndian) {
  std::string bytes;
  for (char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF);
    const char hi = static_cast<char>(c >> 8);
    bytes += littleEndian ? lo : hi;
    bytes += littleEndian ? hi : lo;
  }
  return bytes;
}

// Files edited by hand hold raw characters; each encoding decodes them.
TEST(SettingsXmlReader, DecodesRawCharactersByMarkOrDeclaration) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string item;
    FileEncoding writtenBack;
  };
  // This text has neither mark nor declaration, so each UTF-16 case below can put its own in front
  // or leave both out.
  const std::u16string utf16Doc =
      u"<Configuration><Form1><ExclusionCount>0</ExclusionCount>"
      u"<Item0>\u00E9\u20AC\U0001F600</Item0></Form1></Configuration>";
  const std::string items = "<Configuration><Form1><ExclusionCount>0</ExclusionCount><Item0>";
  const std::string end = "</Item0></Form1></Configuration>";
  // A mark or declaration decides, and without either the text is UTF-8, or UTF-16 if the first
  // bytes are "<" with a null after or before it. Byte 0x80 is the euro sign in windows-1252 but
  // U+0080 in ISO-8859-1. Byte 0x81 has no character in windows-1252 and is passed through as
  // U+0081. The declared name keeps its spelling, so "utf-8" stays in lower case. Big-endian input
  // is recorded as little-endian.
  const Case cases[] = {
      {"UTF-8 with mark",
       "\xEF\xBB\xBF" + items + "caf\xC3\xA9" + end,
       u"caf\u00E9",
       {FileEncodingForm::Utf8, "UTF-8"}},
      {"UTF-8, nothing declared",
       items + "\xE2\x82\xAC\xF0\x9F\x98\x80" + end,
       u"\u20AC\U0001F600",
       {FileEncodingForm::Utf8, "UTF-8"}},
      {"UTF-8 declared in lower case",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + items + "\xC3\xA9" + end,
       u"\u00E9",
       {FileEncodingForm::Utf8, "utf-8"}},
      {"windows-1252",
       "<?xml version='1.0' encoding='windows-1252'?>" + items + "\xE9\x80\x81" + end,
       u"\u00E9\u20AC\u0081",
       {FileEncodingForm::EightBit, "windows-1252"}},
      {"ISO-8859-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + items + "\xE9\x80" + end,
       u"\u00E9\u0080",
       {FileEncodingForm::EightBit, "ISO-8859-1"}},
      {"US-ASCII",
       "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + items + "plain" + end,
       u"plain",
       {FileEncodingForm::EightBit, "US-ASCII"}},
      {"UTF-16 LE with mark",
       "\xFF\xFE" + Utf16(utf16Doc, true),
       u"\u00E9\u20AC\U0001F600",
       {FileEncodingForm::Utf16LE, "UTF-16"}},
      {"UTF-16 BE with mark, written back little-endian",
       "\xFE\xFF" + Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>" + utf16Doc, false),
       u"\u00E9\u20AC\U0001F600",
       {FileEncodingForm::Utf16LE, "UTF-16"}},
      {"UTF-16 LE without mark",
       Utf16(utf16Doc, true),
       u"\u00E9\u20AC\U0001F600",
       {FileEncodingForm::Utf16LE, "UTF-16"}},
      {"UTF-16 BE without mark",
       Utf16(utf16Doc, false),
       u"\u00E9\u20AC\U0001F600",
       {FileEncodingForm::Utf16LE, "UTF-16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsDocument document = Parse(c.bytes);
    EXPECT_EQ(ItemsOf(document), std::vector<std::u16string>{c.item});
    EXPECT_EQ(document.encoding, c.writtenBack);
  }
}

// ---------------------------------------------------------------------------
// What the reader accepts beyond our own output

TEST(SettingsXmlReader, DecodesEachReferenceOnce) {
  struct Case {
    std::string text;
    std::u16string value;
  };
  // A decoded reference is not looked at again, so "&amp;amp;" gives "&amp;" and not a bare
  // ampersand. Decimal 128512 is hexadecimal 1F600, so both spellings give the same surrogate
  // pair. CDATA is taken literally, and the text around a comment or instruction is joined. A
  // null, a lone surrogate and a bare "]]>" are accepted although XML 1.0 forbids them. The writer
  // itself can produce the first two, and they have to be readable again.
  const Case cases[] = {
      {"&amp;amp;", u"&amp;"},
      {"&lt;&gt;&quot;&apos;&amp;", u"<>\"'&"},
      {"&#233;&#xe9;&#xE9;", u"\u00E9\u00E9\u00E9"},
      {"&#x1F600;&#128512;", u"\U0001F600\U0001F600"},
      {"&#xD800;", std::u16string(1, char16_t(0xD800))},
      {"&#0;&#x1;", std::u16string(u"\0\u0001", 2)},
      {"<![CDATA[<&amp;>]]>", u"<&amp;>"},
      {"a<!-- a comment -->b<?pi skipped?>c", u"abc"},
      {"  spaced  \n", u"  spaced  \n"},
      {"]]>", u"]]>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SettingsDocument document =
        Parse("<Configuration><Form1><V>" + c.text + "</V></Form1></Configuration>");
    // The default "absent" matches no case, so an element that was not found cannot pass for an
    // empty or wrong value.
    EXPECT_EQ(FormStorage(document).ReadString("V", u"absent"), c.value);
  }
}

TEST(SettingsXmlReader, ReadsAHandEditedFile) {
  // The comment inside the DOCTYPE contains "]" and ">", so a reader that searched for the first
  // closing bracket would stop too early. White space before the end of a tag is allowed, and a
  // count of 1 means two items, the second of them empty.
  SettingsDocument document = Parse(
      "<?xml version=\"1.0\"?>\n"
      "<!-- edited by hand -->\n"
      "<!DOCTYPE Configuration [ <!ENTITY unused \"never expanded\"> <!-- ] > --> ]>\n"
      "<Configuration>\n"
      "\t<Form1 note='kept'>\n"
      "\t\t<ExclusionCount >1</ExclusionCount>\n"
      "\t\t<Item0>apple</Item0 >\n"
      "\t\t<Item1></Item1>\n"
      "\t</Form1>\n"
      "</Configuration>\n"
      "<?trailing instruction?>\n");
  EXPECT_EQ(ItemsOf(document), (std::vector<std::u16string>{u"apple", u""}));
  const XmlElement& form = document.root.children.at(0);
  // An attribute the program does not use is kept in the tree, so that it is there to be written
  // again.
  EXPECT_EQ(form.attributes, (std::vector<XmlAttribute>{{"note", u"kept"}}));
  EXPECT_EQ(form.text, u"");  // indentation is not a value
}

TEST(SettingsXmlReader, UnknownElementsSurviveAndValuesChangeInPlace) {
  SettingsDocument document = Parse(Fixture("unknown_elements.xml"));
  FormStorage storage(document);
  EXPECT_EQ(LoadExclusionItems(storage), std::vector<std::u16string>{u"old"});
  // The list grows from one item to two, so this save both changes existing elements and adds a
  // new one among elements the program does not know.
  SaveExclusionItems(storage, std::vector<std::u16string>{u"new", u"second"});
  EXPECT_EQ(WriteSettingsXml(document), Fixture("unknown_elements_saved.xml"));
}

// ---------------------------------------------------------------------------
// Files that must not be taken for settings

TEST(SettingsXmlReader, ReportsWhatIsWrongAndWhere) {
  struct Case {
    std::string bytes;
    int line;
    std::string reason;  // a part of the reason
  };
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += "<a>";
  // A repeat far into a long list of attributes, on the second line.
  std::string many = "<a\n";
  for (int i = 0; i < 40; ++i) many += " b" + std::to_string(i) + "=\"v\"";
  many += " b3=\"again\"/>";
  const Case cases[] = {
      {"", 1, "no root element"},
      {"  \r\n<!-- only a comment -->\r\n", 3, "no root element"},
      {"<Configuration>\r\n  <Form1>\r\n", 3, "not closed"},
      {"<Configuration>\r\n  <Form1>\r\n  </Form2>\r\n</Configuration>", 3, "</Form2>"},
      {"<a>\n&unknown;</a>", 2, "not defined"},
      {"<a>\n\nAT&T</a>", 3, "does not start a reference"},
      {"<a>&#x110000;</a>", 1, "U+10FFFF"},
      {"<a>&#xZZ;</a>", 1, "malformed character reference"},
      {"<a/>\r\n<b/>", 2, "after the root"},
      {"text<a/>", 1, "before the root"},
      {"<a b=\"<\"/>", 1, "\"<\" inside"},
      {"<a b=\"1\" b=\"2\"/>", 1, "repeated"},
      {many, 2, "\"b3\" is repeated"},
      {"<Item1>x</Item12>", 1, "</Item12> where </Item1>"},
      {"<Item12>x</Item1>", 1, "</Item1> where </Item12>"},
      {"<a b=\"1\"c=\"2\"/>", 1, "white space expected"},
      {"<caf\xC3\xA9/>", 1, "start tag"},
      {"< a/>", 1, "cannot start an element name"},
      {"<a><!DOCTYPE a></a>", 1, "<!"},
      {"<a/><!DOCTYPE a>", 1, "DOCTYPE"},
      {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", 1, "not defined"},
      {"<a>\n<?xml version=\"1.0\"?></a>", 2, "very start"},
      {"<?xml version=\"1.0\" encoding=\"x-no-such-page\"?><a/>", 1,
       "\"x-no-such-page\" is not supported"},
      {"<?xml encoding=\"UTF-8\"?><a/>", 1, "unexpected \"encoding\""},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", 1, "standalone"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", 1, "is not UTF-16"},
      {"\xEF\xBB\xBF<a>\n\xC3(</a>", 2, "breaks a UTF-8 sequence"},
      {"<a>\xFF</a>", 1, "not valid UTF-8"},
      {"<a>\xED\xA0\x80</a>", 1, "invalid UTF-8"},
      {"<a>\xC3", 1, "ends inside a UTF-8 sequence"},
      {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<a>\xE9</a>", 2, "not US-ASCII"},
      {std::string("\xFF\xFE<\0a\0/\0>", 7), 1, "odd number of bytes"},
      {nested, 1, "nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    const XmlParseResult result = ParseSettingsXml(c.bytes);
    ASSERT_FALSE(result.document.has_value());
    EXPECT_EQ(result.error.line, c.line);
    EXPECT_NE(result.error.reason.find(c.reason), std::string::npos) << result.error.reason;
  }
}

// Text in runs of every length between raw characters of two to four bytes,
// and an element with more attributes than a glance can check for repeats.
TEST(SettingsXmlReader, ReadsLongTextAndManyAttributesWhole) {
  std::string text;
  std::u16string expected;
  for (int run = 0; run < 40; ++run) {
    text += std::string(static_cast<size_t>(run), 'a') + "\xC3\xA9" +
            std::string(static_cast<size_t>(run % 9), 'b') + "\xF0\x9F\x98\x80&amp;";
    expected += std::u16string(static_cast<size_t>(run), u'a') + u"\u00E9" +
                std::u16string(static_cast<size_t>(run % 9), u'b') + u"\U0001F600&";
  }
  std::string attributes;
  for (int i = 0; i < 500; ++i)
    attributes += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  const XmlParseResult result = ParseSettingsXml("<Configuration><Form1" + attributes + "><Item0>" +
                                                 text + "</Item0></Form1></Configuration>");
  ASSERT_TRUE(result.document.has_value()) << result.error.reason;
  const XmlElement& form = result.document->root.children.at(0);
  ASSERT_EQ(form.attributes.size(), 500u);
  EXPECT_EQ(form.attributes[499].name, "n499");
  EXPECT_EQ(form.attributes[499].value, u"499");
  EXPECT_EQ(form.children.at(0).text, expected);
}

// Attribute values hold raw characters and references as text does, in
// every encoding, and go back to the file unchanged.
TEST(SettingsXmlReader, ReadsAttributeValuesLikeText) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::u16string wide =
      u"<Configuration><Form1 a=\"caf\u00E9\" b='\U0001F600&#xD83D;&amp;' c=\"\"/>"
      u"</Configuration>";
  const Case cases[] = {
      {"UTF-8",
       "<Configuration><Form1 a=\"caf\xC3\xA9\" b='\xF0\x9F\x98\x80&#xD83D;&amp;' "
       "c=\"\"/></Configuration>"},
      {"UTF-16 LE with mark", "\xFF\xFE" + Utf16(wide, true)},
      {"UTF-16 BE without mark", Utf16(wide, false)},
  };
  const std::vector<XmlAttribute> expected{
      {"a", u"caf\u00E9"}, {"b", u"\U0001F600\xD83D&"}, {"c", u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingsDocument document = Parse(c.bytes);
    ASSERT_EQ(document.root.children.size(), 1u);
    EXPECT_TRUE(document.root.children[0].attributes == expected);
    EXPECT_EQ(Parse(WriteSettingsXml(document)), document);
  }
}

TEST(SettingsXmlReader, NestingUpToTheLimitIsRead) {
  std::string bytes;
  // Exactly kMaxXmlDepth levels must be accepted, so the limit is inclusive. The 300 levels
  // refused above bound it from the other side: raising the constant to 300 or more would need a
  // longer input there.
  for (int i = 0; i < kMaxXmlDepth; ++i) bytes += "<a>";
  for (int i = 0; i < kMaxXmlDepth; ++i) bytes += "</a>";
  ASSERT_TRUE(ParseSettingsXml(bytes).document.has_value());
}

}  // namespace
}  // namespace vellumor
