#pragma once

// Code pages the settings file may declare beyond the ones the reader
// decodes itself (UTF-8, UTF-16, windows-1252, ISO-8859-1, US-ASCII): every
// converter ICU knows, single-byte and multi-byte alike.

#include <optional>
#include <string>
#include <string_view>

namespace vellumor {

struct CodePageInfo {
  // One byte a character: the file can be written back in it.
  bool singleByte = false;
  // Every character the writer puts out (printable ASCII, tab, CR, LF)
  // survives a trip through it. A single-byte page without that property is
  // written back as UTF-8 instead.
  bool holdsWriterCharacters = false;
  // Those characters keep their ASCII bytes, so the declaration can be read
  // before the rest is decoded.
  bool keepsAscii = false;
  // Our own declaration naming this page has the bytes it has in EBCDIC
  // (IBM037), by which the reader finds it in a file without ASCII.
  bool declarationAsEbcdic = false;
};

// The declaration the writer puts first, naming that encoding.
std::string XmlDeclaration(std::string_view encodingName);

// Empty when ICU knows no converter of that name.
std::optional<CodePageInfo> FindCodePage(std::string_view name);

// Decodes all of bytes. On failure out holds what was decoded before the
// offending bytes and reason names them.
bool DecodeCodePage(std::string_view name, std::string_view bytes, std::u16string& out,
                    std::string& reason);

// Encodes text whose characters the code page holds (see above); empty when
// it does not hold them all.
std::optional<std::string> EncodeCodePage(std::string_view name, std::u16string_view text);

}  // namespace vellumor
