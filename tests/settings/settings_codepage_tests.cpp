// Files that declare a code page other than UTF-8, UTF-16 and the Western
// ones: every single-byte code page ICU knows is read and written back in
// it; a multi-byte one is read and written back as UTF-8.

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/ExclusionListStore.h"
#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsXml.h"
#include "tests/settings/settings_test_support.h"

namespace vellumor {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so ucnv_close gets just the converters
// that ucnv_open handed out.
struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// By default ICU puts a substitute in place of what it cannot convert and goes on. The STOP
// callbacks make the conversion fail instead, which Encode and Decode pass on as nullopt. The
// result is null when the converter cannot be opened or a callback cannot be set.
Converter OpenStrict(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // ICU calls do nothing once handed a failing status, so one check after both calls covers them.
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return U_SUCCESS(status) ? std::move(c) : nullptr;
}

// Gives the text's bytes in the converter's code page, or nullopt if it lacks one of the
// characters. The tests build their input files with it, so the bytes come from ICU and not from
// the writer under test.
std::optional<std::string> Encode(UConverter* c, const std::u16string& text) {
  // Eight bytes for a UTF-16 unit and 16 to spare: ten units get a buffer of 96 bytes. A text that
  // still did not fit would set a failing status and come back as nullopt, not cut short.
  std::string out(text.size() * 8 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  // One converter serves many calls. No shift state left from an earlier text may reach this one.
  ucnv_reset(c);
  const int32_t n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &status);
  // U_FAILURE is false for warnings, so a result that fills the buffer without a closing zero
  // still counts; n gives its length.
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

// The way back from Encode, with the same strictness: a byte sequence that the code page does not
// define gives nullopt, not U+FFFD put in by ICU's default handling.
std::optional<std::u16string> Decode(UConverter* c, const std::string& bytes) {
  // Two units for a byte and 16 to spare, so a single byte is decoded into a buffer of 18 units.
  std::u16string out(bytes.size() * 2 + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(c);
  const int32_t n = ucnv_toUChars(c, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

// Tells whether a name can stand in an XML declaration: a letter first, then letters, digits,
// dots, underscores and hyphens. "windows-1250" passes; "ISO_8859-1:1987" fails at its colon, and
// a name with a comma fails too.
bool IsXmlEncodingName(std::string_view name) {
  // Setting bit 0x20 turns an ASCII capital into its small letter, 'K' (0x4B) into 'k' (0x6B), so
  // one range check serves both cases. No byte other than a letter lands in that range.
  if (name.empty() || !((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return false;
  for (char c : name) {
    if (!(c == '.' || c == '_' || c == '-' || (c >= '0' && c <= '9') ||
          ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) {
      return false;
    }
  }
  return true;
}

// A name a file could declare for the converter: its IANA name, else its MIME
// name, else its own or an alias.
std::string DeclarableName(const char* converter) {
  // The order of this list is the order of preference: the first name that passes
  // IsXmlEncodingName is the one returned.
  std::vector<std::string> names;
  for (const char* standard : {"IANA", "MIME"}) {
    UErrorCode status = U_ZERO_ERROR;
    // A converter may have no name under a standard, which gives null; the list then simply starts
    // with the next source.
    if (const char* n = ucnv_getStandardName(converter, standard, &status); n && U_SUCCESS(status))
      names.emplace_back(n);
  }
  names.emplace_back(converter);
  UErrorCode status = U_ZERO_ERROR;
  const uint16_t aliases = ucnv_countAliases(converter, &status);
  for (uint16_t i = 0; U_SUCCESS(status) && i < aliases; ++i) {
    // A status of its own for each alias: one that fails is passed over without ending the loop. A
    // failed count, held in the outer status, keeps the loop from starting.
    UErrorCode s = U_ZERO_ERROR;
    if (const char* n = ucnv_getAlias(converter, i, &s); n && U_SUCCESS(s)) names.emplace_back(n);
  }
  for (const std::string& n : names) {
    if (IsXmlEncodingName(n)) return n;
  }
  // Empty means that no name fits a declaration; the single-byte test skips such a converter.
  return {};
}

// Handled by the reader itself and tested with the other encodings.
bool IsBuiltIn(const std::string& name) {
  // Names are compared in small letters, because ICU may spell them in capitals: "US-ASCII" has to
  // match "us-ascii". Adding 32 is enough for ASCII letters.
  std::string n;
  for (char c : name) n += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  return n == "windows-1252" || n == "iso-8859-1" || n == "us-ascii" || n == "utf-8";
}

// The document is taken by value, so that FormStorage gets a modifiable object of its own even
// where the caller holds a const parse result.
std::vector<std::u16string> ItemsOf(SettingsDocument document) {
  return LoadExclusionItems(FormStorage(document));
}

// The items go in as they are, so a caller has to escape markup characters itself. ExclusionCount
// holds the index of the last item, not the number of items: 1 stands for Item0 and Item1.
std::u16string Document(const std::string& encoding, const std::u16string& item0,
                        const std::u16string& item1) {
  std::u16string text = u"<?xml version=\"1.0\" encoding=\"";
  // Widening char by char is right only for ASCII, which the encoding names used here are.
  text += std::u16string(encoding.begin(), encoding.end());
  text += u"\"?>\r\n<Configuration>\r\n  <Form1>\r\n    <ExclusionCount>1</ExclusionCount>\r\n";
  text += u"    <Item0>" + item0 + u"</Item0>\r\n    <Item1>" + item1 + u"</Item1>\r\n";
  text += u"  </Form1>\r\n</Configuration>\r\n";
  return text;
}

// Up to eight characters outside ASCII that the code page holds, from its
// upper half.
std::u16string NonAsciiCharacters(UConverter* c) {
  std::u16string found;
  // Steps of seven spread the sample over the upper half: 0x80, 0x87, 0x8E and so on up to 0xFE,
  // 19 bytes at most, ending early once eight characters are found.
  for (int b = 0x80; b <= 0xFF && found.size() < 8; b += 7) {
    const std::optional<std::u16string> one = Decode(c, std::string(1, static_cast<char>(b)));
    // Below 0xA0 lie ASCII and the C1 controls. The check matters for EBCDIC pages, which keep
    // plain letters in the upper half: byte 0x87 is 'g' in ibm-37 and is dropped here.
    if (!one || one->size() != 1 || (*one)[0] < 0xA0) continue;
    const char16_t ch = (*one)[0];
    if (ch == 0xFFFD || (ch >= 0xD800 && ch <= 0xDFFF)) continue;
    // One that maps back to that byte alone, so that the file holds it raw.
    if (Encode(c, *one) != std::string(1, static_cast<char>(b))) continue;
    found += ch;
  }
  return found;
}

// The pages come from ICU's own list, so the coverage follows the installed library. For a page
// that qualifies, ICU encodes a document, the reader parses it, the items are changed and written,
// and the result is parsed again and also decoded by ICU as a second opinion.
TEST(SettingsCodePageTest, EverySingleByteCodePageIsReadAndWrittenBackInIt) {
  int tested = 0;
  int asUtf8 = 0;
  std::vector<std::string> names;
  std::vector<std::string> unreadable;
  const int32_t count = ucnv_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    const char* converterName = ucnv_getAvailableName(i);
    const Converter c = OpenStrict(converterName);
    // A converter that does not open is skipped, as is one that may need more than one byte for a
    // character; the next test takes up multi-byte pages.
    if (!c || ucnv_getMaxCharSize(c.get()) != 1) continue;
    const std::string name = DeclarableName(converterName);
    if (name.empty() || IsBuiltIn(name)) continue;
    SCOPED_TRACE(name + " (" + converterName + ")");

    const std::u16string raw = NonAsciiCharacters(c.get());
    // The text the reader has to give back. The document below carries the same text with its
    // markup characters escaped.
    const std::u16string item0 = u"plain <&> " + raw;
    const std::optional<std::string> bytes =
        Encode(c.get(), Document(name, u"plain &lt;&amp;&gt; " + raw, u"x"));
    if (!bytes) continue;  // cannot even hold the markup
    // The reader finds the declaration in ASCII's bytes or in EBCDIC's; a
    // page that has neither (IBM290's EBCDIC katakana) cannot be told.
    const std::u16string head = Document(name, u"", u"").substr(0, 40);
    // The reference for EBCDIC. The 40 characters of head take in the 30 up to the opening quote
    // of the encoding name and the ten after it.
    const Converter ebcdic = OpenStrict("ibm-37");
    // The page has just encoded a whole document that begins with this head, so Encode has a value
    // here.
    const std::string ownHead = *Encode(c.get(), head);
    // The page is set aside only if its bytes match neither form. Copying head's units into a
    // std::string gives the ASCII bytes, since head is all ASCII.
    if (ownHead != std::string(head.begin(), head.end()) &&
        ownHead != *Encode(ebcdic.get(), head)) {
      unreadable.push_back(name);
      continue;
    }
    ++tested;
    names.push_back(name);

    const XmlParseResult read = ParseSettingsXml(*bytes);
    // A failed ASSERT ends the whole test, not just this round; the trace above tells which page
    // it was.
    ASSERT_TRUE(read.document.has_value()) << read.error.line << ": " << read.error.reason;
    EXPECT_EQ(ItemsOf(*read.document), (std::vector<std::u16string>{item0, u"x"}));

    // Written back: a character no single-byte page holds goes out as a
    // reference, as every character outside ASCII does.
    SettingsDocument document = *read.document;
    FormStorage storage(document);
    SaveExclusionItems(storage, std::vector<std::u16string>{item0, u"\u4E2D"});
    const std::string written = WriteSettingsXml(document);
    const XmlParseResult again = ParseSettingsXml(written);
    ASSERT_TRUE(again.document.has_value()) << again.error.reason;
    EXPECT_EQ(ItemsOf(*again.document), (std::vector<std::u16string>{item0, u"\u4E2D"}));
    // Holds for both outcomes below: a second read finds the encoding that the document carried
    // when it was written.
    EXPECT_EQ(again.document->encoding, document.encoding);

    if (document.encoding.form == FileEncodingForm::EightBit) {
      EXPECT_EQ(document.encoding.name, name);
      // ICU decodes the output under the page's strict rules, so a single byte that the page does
      // not define fails the test.
      const std::optional<std::u16string> text = Decode(c.get(), written);
      ASSERT_TRUE(text.has_value()) << "not written in " << name;
      EXPECT_TRUE(text->starts_with(u"<?xml version=\"1.0\" encoding=\"" +
                                    std::u16string(name.begin(), name.end()) + u"\""));
      EXPECT_NE(text->find(u"<Item1>&#x4E2D;</Item1>"), std::u16string::npos);
      // The letters in raw exist in the page, yet they too must have gone out as references:
      // nothing at or above 0x80 may be left in the decoded text.
      for (char16_t ch : *text) EXPECT_LT(ch, 0x80) << "raw " << int(ch);
    } else {
      // Not every printable ASCII character survives the page: UTF-8.
      ++asUtf8;
      EXPECT_EQ(document.encoding, (FileEncoding{FileEncodingForm::Utf8, "UTF-8"}));
    }
  }
  // Debian 12's ICU knows about 150 of them.
  EXPECT_GT(tested, 100);
  // The names and counts go into the test's record and its output, so that a run shows what the
  // installed ICU offered. Pages written as UTF-8 are part of the tested count; those not found
  // are not.
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : " ") + n;
  RecordProperty("code_pages", list);
  RecordProperty("tested", tested);
  RecordProperty("written_as_utf8", asUtf8);
  std::string other;
  for (const std::string& n : unreadable) other += (other.empty() ? "" : " ") + n;
  std::printf("%d single-byte code pages (%d written back as UTF-8): %s\nnot found: %s\n", tested,
              asUtf8, list.c_str(), other.c_str());
}

// Unlike a single-byte page, a multi-byte one is not kept: the document already carries UTF-8
// after reading, before anything is written. The items must be the same after both reads.
TEST(SettingsCodePageTest, AMultiByteCodePageIsReadAndWrittenBackAsUtf8) {
  struct Case {
    const char* name;
    std::u16string item;
  };
  // The cases differ in how they pack characters: ISO-2022-JP switches sets with escape sequences,
  // Shift_JIS holds halfwidth katakana in one byte each, GB18030 needs four bytes for U+1F600, and
  // that character is a surrogate pair in the UTF-16 item.
  const Case cases[] = {
      {"Shift_JIS", u"\u65E5\u672C\u8A9E \uFF76\uFF85"},
      {"EUC-JP", u"\u65E5\u672C\u8A9E"},
      {"ISO-2022-JP", u"\u65E5\u672C\u8A9E"},
      {"GB18030", u"\u4E2D\u6587 \U0001F600"},
      {"GBK", u"\u4E2D\u6587"},
      {"Big5", u"\u4E2D\u6587"},
      {"EUC-KR", u"\uD55C\uAD6D\uC5B4"},
      {"UTF-7", u"\u00E9\u4E2D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converter converter = OpenStrict(c.name);
    // A missing converter fails the test here, while the single-byte test passes over it: these
    // code pages are named outright, not taken from ICU's list.
    ASSERT_TRUE(converter);
    const std::optional<std::string> bytes =
        Encode(converter.get(), Document(c.name, c.item, u"plain"));
    ASSERT_TRUE(bytes.has_value());
    const XmlParseResult read = ParseSettingsXml(*bytes);
    ASSERT_TRUE(read.document.has_value()) << read.error.line << ": " << read.error.reason;
    EXPECT_EQ(ItemsOf(*read.document), (std::vector<std::u16string>{c.item, u"plain"}));
    EXPECT_EQ(read.document->encoding, (FileEncoding{FileEncodingForm::Utf8, "UTF-8"}));
    const std::string written = WriteSettingsXml(*read.document);
    EXPECT_TRUE(written.starts_with(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"));
    const XmlParseResult again = ParseSettingsXml(written);
    ASSERT_TRUE(again.document.has_value());
    EXPECT_EQ(ItemsOf(*again.document), (std::vector<std::u16string>{c.item, u"plain"}));
  }
}

TEST(SettingsCodePageTest, BytesTheCodePageDoesNotHoldAreReported) {
  struct Case {
    std::string bytes;
    int line;
    std::string reason;
  };
  const Case cases[] = {
      // 0xD2 has no character in windows-1253.
      {"<?xml version=\"1.0\" encoding=\"windows-1253\"?>\n<a>\n\xD2</a>", 3,
       "byte 0xD2 is not valid windows-1253"},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\x81\x20</a>", 2, "not valid Shift_JIS"},
      {"<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<a>\xA4", 2, "EUC-JP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const XmlParseResult result = ParseSettingsXml(c.bytes);
    ASSERT_FALSE(result.document.has_value());
    EXPECT_EQ(result.error.line, c.line);
    // Matched as a part of the message, so a case may give just the words that matter to it.
    EXPECT_NE(result.error.reason.find(c.reason), std::string::npos) << result.error.reason;
  }
}

// The case as the user meets it: a Central European file is no longer set
// aside as damaged, and it stays in its code page.
TEST(SettingsCodePageTest, ACentralEuropeanFileKeepsItsSettingsAndItsCodePage) {
  testing::TempFolder folder;
  // The item's four bytes are 0xB3, 0xF3, 0x64 and 0x9F. The plain letter d is written as \x64
  // because a d right after \xF3 would be read as one more digit of that escape.
  testing::WriteBytes(folder / "Vellumor.xml",
                      "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Configuration>"
                      "<Form1><ExclusionCount>0</ExclusionCount><Item0>\xB3\xF3\x64\x9F</Item0>"
                      "</Form1></Configuration>");
  SettingsFile file(folder.path());
  ASSERT_EQ(file.Reload(), std::nullopt);
  EXPECT_EQ(ItemsOf(file.Document()), std::vector<std::u16string>{u"\u0142\u00F3d\u017A"});
  // No item was changed, yet the file is written anew: the expected bytes below have line breaks,
  // indentation and a standalone attribute that the input lacked.
  ASSERT_EQ(file.Flush(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(folder / "Vellumor.xml.damaged"));
  // The letters outside ASCII come back as references, with two digits for U+00F3 and four for
  // U+0142 and U+017A, while d stays as it is. The declaration still names windows-1250.
  EXPECT_EQ(testing::ReadBytes(folder / "Vellumor.xml"),
            "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"no\"?>\r\n"
            "<Configuration>\r\n  <Form1>\r\n    <ExclusionCount>0</ExclusionCount>\r\n"
            "    <Item0>&#x0142;&#xF3;d&#x017A;</Item0>\r\n  </Form1>\r\n</Configuration>\r\n");
}

// Files of the East Asian character sets and of UTF-32 read as other programs
// read them: the expected characters are those Python's codecs give for the
// same bytes ("big5", "euc_kr", "gb18030", "utf-32"); empty where those
// refuse the bytes, and so does the reader, calling the file damaged.
std::string AsUtf32(std::string_view ascii, bool littleEndian) {
  // Each char is taken as a code point, which holds for ASCII alone. 'A' becomes 41 00 00 00 in
  // little-endian order and 00 00 00 41 in big-endian. The braces keep the zero bytes, where a
  // string literal without a length would end at the first one.
  std::string out;
  for (char c : ascii) {
    const std::string unit =
        littleEndian ? std::string({c, '\0', '\0', '\0'}) : std::string({'\0', '\0', '\0', c});
    out += unit;
  }
  return out;
}

// The input is put together from raw bytes, not by ICU, so that a difference between ICU's tables
// and the expected characters shows up.
TEST(SettingsCodePageTest, EastAsianAndUtf32FilesReadAsPythonsCodecsReadThem) {
  struct Case {
    const char* what;
    const char* declared;  // nullptr: no encoding in the declaration
    std::string mark;
    std::string item;  // the item's bytes in the file's encoding
    std::u32string expected;
    bool damaged = false;
  };
  // The explicit length keeps the two zero bytes. Without it the string would end after FF FE,
  // which is the mark of UTF-16 LE.
  const std::string kUtf32LE("\xFF\xFE\0\0", 4);
  const std::string kUtf32BE("\0\0\xFE\xFF", 4);
  // A damaged case leaves its expected text empty, and the loop does not look at it. The names
  // appear in both capitals and small letters, and once as an alias, so the lookup of the declared
  // name is tested along with the bytes.
  const Case cases[] = {
      {"EUC-KR euro sign", "EUC-KR", "", "\xA2\xE6", U"\u20AC"},
      {"EUC-KR registered sign", "euc-kr", "", "\xA2\xE7", U"\u00AE"},
      {"EUC-KR hangul", "EUC-KR", "", "\xB0\xA1", U"\uAC00"},
      {"EUC-KR under another of its names", "ks_c_5601-1987", "", "\xA2\xE6", U"\u20AC"},
      {"EUC-KR user-defined lead", "EUC-KR", "", "\xC9\xA1", U"", true},
      {"EUC-KR hangul filler", "EUC-KR", "", "\xA4\xD4", U"", true},
      {"EUC-KR C1 byte", "EUC-KR", "", "\x81\x41", U"", true},
      {"Big5 yen sign", "Big5", "", "\xA2\x44", U"\u00A5"},
      {"Big5 cells the Windows code page reads otherwise", "big5", "",
       "\xA1\x45\xA1\x4E\xC6\xA5\xC7\xF3\xA4\x40", U"\u2022\uFF64\u3041\u2474\u4E00"},
      {"Big5 Windows euro sign", "Big5", "", "\xA3\xE1", U"", true},
      {"Big5 ETEN extension", "Big5", "", "\xF9\xD6", U"", true},
      {"Big5 user-defined lead", "Big5", "", "\x81\x40", U"", true},
      {"Big5 empty lead", "Big5", "", "\xC8\xA1", U"", true},
      {"Big5 empty cell", "Big5", "", "\xC7\xFD", U"", true},
      {"GB18030 with its byte-order mark", "GB18030", "\x84\x31\x95\x33",
       "\x81\x30\x81\x30\xD6\xD0", U"\u0080\u4E2D"},
      {"GB18030 mark without a declared encoding", nullptr, "\x84\x31\x95\x33", "\xD6\xD0",
       U"\u4E2D"},
      {"UTF-32 LE", "UTF-32", kUtf32LE, std::string("\xE9\0\0\0\xAC\x20\0\0\0\xF6\x01\0", 12),
       U"\u00E9\u20AC\U0001F600"},
      {"UTF-32 BE", "UTF-32", kUtf32BE, std::string("\0\0\0\xE9\0\0\x20\xAC\0\x01\xF6\0", 12),
       U"\u00E9\u20AC\U0001F600"},
      {"UTF-32 LE without a declared encoding", nullptr, kUtf32LE, std::string("A\0\0\0", 4), U"A"},
      {"UTF-32 LE surrogate", "UTF-32", kUtf32LE, std::string("\0\xD8\0\0", 4), U"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string declaration =
        c.declared ? std::string("<?xml version=\"1.0\" encoding=\"") + c.declared + "\"?>\r\n"
                   : std::string("<?xml version=\"1.0\"?>\r\n");
    const std::string before =
        declaration + "<Configuration><Form1><ExclusionCount>0</ExclusionCount><Item0>";
    const std::string after = "</Item0></Form1></Configuration>";
    // Decided by the mark and not by the declared name, because one UTF-32 case declares no
    // encoding.
    const bool utf32 = c.mark == kUtf32LE || c.mark == kUtf32BE;
    std::string bytes = c.mark;
    bytes += utf32 ? AsUtf32(before, c.mark == kUtf32LE) : before;
    // The item is already in the file's encoding and goes in unchanged; the markup around it is
    // plain ASCII and has to be widened for UTF-32.
    bytes += c.item;
    bytes += utf32 ? AsUtf32(after, c.mark == kUtf32LE) : after;
    const XmlParseResult read = ParseSettingsXml(bytes);
    if (c.damaged) {
      EXPECT_FALSE(read.document.has_value());
      continue;
    }
    ASSERT_TRUE(read.document.has_value()) << read.error.reason;
    std::u16string expected;
    // The expected text is given in code points, the items are UTF-16. U+1F600 less 0x10000 is
    // 0xF600: its upper bits give 0xD83D, its lower ten bits, 0x200, give 0xDE00.
    for (char32_t cp : c.expected) {
      if (cp < 0x10000) {
        expected += static_cast<char16_t>(cp);
      } else {
        expected += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        expected += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
    }
    EXPECT_EQ(ItemsOf(*read.document), std::vector<std::u16string>{expected});
    // Written back as UTF-8, which every one of them fits, and read the same.
    const std::string written = WriteSettingsXml(*read.document);
    EXPECT_TRUE(written.starts_with("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\""))
        << written.substr(0, 60);
    const XmlParseResult again = ParseSettingsXml(written);
    ASSERT_TRUE(again.document.has_value());
    EXPECT_EQ(ItemsOf(*again.document), ItemsOf(*read.document));
  }
}

}  // namespace
}  // namespace vellumor
