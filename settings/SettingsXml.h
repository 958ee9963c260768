#pragma once

// Reading and writing the settings document as XML bytes.
//
// The reader is our own on purpose: the writer puts character references to
// lone surrogates and control codes into the file (an emoji is written as
// "&#xD83D;&#xDE00;"), which a conforming XML parser refuses, so a stock
// parser could not read back what we wrote. It is small, never expands a
// DOCTYPE or an entity of its own, and must survive any input (it is fuzzed).
//
// What it accepts:
//   - a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark, or UTF-16 without one
//     when the file starts with "<" as a 16-bit unit; otherwise the declared
//     encoding: UTF-8 (also when none is declared), UTF-16 (only with the
//     above), windows-1252, ISO-8859-1, US-ASCII, or any other code page ICU
//     knows (an EBCDIC one found by its "<?xm"). An unknown name, or bytes
//     that are invalid in the encoding, make the file undecodable;
//   - the five predefined entities and decimal or hexadecimal character
//     references, each replaced once ("&amp;amp;" reads "&amp;"); a reference
//     above U+FFFF gives a surrogate pair, one to a surrogate gives that unit;
//   - comments, processing instructions and a DOCTYPE, which are skipped (and
//     not written back); CDATA sections, read as text;
//   - element and attribute names made of the characters the element-name
//     rule keeps, nesting up to kMaxXmlDepth levels.
// Line breaks are kept as they stand in the file, so what the writer wrote
// reads back code unit for code unit.

#include <optional>
#include <string>
#include <string_view>

#include "settings/SettingsDocument.h"

namespace vellumor {

inline constexpr int kMaxXmlDepth = 256;

struct XmlParseError {
  int line = 0;  // 1-based line of the decoded text where reading stopped
  std::string reason;
};

struct XmlParseResult {
  std::optional<SettingsDocument> document;  // set when the bytes were read
  XmlParseError error;                       // meaningful when document is empty
};

XmlParseResult ParseSettingsXml(std::string_view bytes);

// The file's bytes: declaration line, one element per line, CR LF after every
// line, two spaces of indentation a level, a self-closing tag for an element
// with no text and no children, and every character outside printable ASCII
// written as a character reference. The encoding comes from the document; a
// single-byte code page gets those ASCII characters in its own bytes.
std::string WriteSettingsXml(const SettingsDocument& document);

// The escaping used for text and attribute values, exposed for tests.
std::string EscapeXmlText(std::u16string_view text);

}  // namespace vellumor
