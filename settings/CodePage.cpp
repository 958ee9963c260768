/*
 * Converts whole texts through ICU converters chosen by name, and probes what a code page can
 * carry. The probe, FindCodePage, sends a fixed set of characters through Encode and back through
 * DecodeCodePage and compares the two. Converters are opened with callbacks that stop, so an
 * unmappable character shows up as a failure and not as altered text. Each call opens its own
 * converter, and none is kept between calls.
 */
#include "settings/CodePage.h"

#include <unicode/ucnv.h>

#include <memory>

namespace vellumor {

namespace {

struct CloseConverter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// Stops at the first byte or character the converter cannot map, instead of
// putting a substitute in its place.
Converter Open(std::string_view name) {
  // A string_view need not end in a zero byte, which ucnv_open relies on.
  const std::string terminated(name);
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(terminated.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  // ICU functions do nothing when status already holds a failure, so one check after both calls is
  // enough.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// Tab, CR, LF and the 95 characters from 0x20 to 0x7E: 98 in all.
std::u16string WriterCharacters() {
  std::u16string all = u"\t\r\n";
  for (char16_t c = 0x20; c < 0x7F; ++c) all += c;
  return all;
}

std::optional<std::string> Encode(UConverter* converter, std::u16string_view text) {
  // Sized for the longest form of each code unit plus 16 spare bytes, so there is no loop to grow
  // it: 98 characters in a two-byte page get 98 * 2 + 16 = 212 bytes.
  std::string out(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(converter)) + 16, '\0');
  char* target = out.data();
  const UChar* source = text.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  // The true marks the end of the text, so a surrogate without its partner at the end fails and is
  // not held back for a next call.
  ucnv_fromUnicode(converter, &target, out.data() + out.size(), &source, text.data() + text.size(),
                   nullptr, true, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

}  // namespace

std::optional<CodePageInfo> FindCodePage(std::string_view name) {
  const Converter converter = Open(name);
  if (!converter) return std::nullopt;
  CodePageInfo info;
  info.singleByte = ucnv_getMaxCharSize(converter.get()) == 1;
  const std::u16string characters = WriterCharacters();
  const std::optional<std::string> bytes = Encode(converter.get(), characters);
  if (bytes) {
    std::u16string back;
    std::string reason;
    // Encoding without an error is not enough; the bytes must also decode to the same characters.
    info.holdsWriterCharacters = DecodeCodePage(name, *bytes, back, reason) && back == characters;
    // Equal lengths come first, so that one index serves both strings in the loop below.
    info.keepsAscii = info.holdsWriterCharacters && bytes->size() == characters.size();
    for (size_t i = 0; info.keepsAscii && i < characters.size(); ++i) {
      info.keepsAscii = static_cast<unsigned char>((*bytes)[i]) == characters[i];
    }
  }
  // Tried only for pages that hold the characters under other bytes than ASCII, as EBCDIC pages
  // do.
  if (info.holdsWriterCharacters && !info.keepsAscii) {
    const std::string declaration = XmlDeclaration(name);
    const std::u16string wide(declaration.begin(), declaration.end());
    const Converter ebcdic = Open("ibm-37");
    const std::optional<std::string> own = Encode(converter.get(), wide);
    // own is known to be set here, so a failed encoding on the other side compares as unequal.
    info.declarationAsEbcdic = ebcdic && own && Encode(ebcdic.get(), wide) == own;
  }
  return info;
}

std::string XmlDeclaration(std::string_view encodingName) {
  return "<?xml version=\"1.0\" encoding=\"" + std::string(encodingName) +
         "\" standalone=\"no\"?>\r\n";
}

bool DecodeCodePage(std::string_view name, std::string_view bytes, std::u16string& out,
                    std::string& reason) {
  out.clear();
  const Converter converter = Open(name);
  if (!converter) {
    reason = "the encoding \"" + std::string(name) + "\" is not supported";
    return false;
  }
  // Nearly every converter gives at most one code unit a byte; the rest grow
  // the buffer as they go.
  out.resize(bytes.size() + 16);
  const char* source = bytes.data();
  const char* const sourceEnd = bytes.data() + bytes.size();
  UChar* target = out.data();
  while (true) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, out.data() + out.size(), &source, sourceEnd, nullptr,
                   true, &status);
    const size_t written = static_cast<size_t>(target - out.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // Growing may move the storage, so target is worked out again from the count written, while
      // source already stands past the bytes consumed. For 100 input bytes the buffer goes from
      // 116 to 116 + 58 + 16 = 190 units.
      out.resize(out.size() + out.size() / 2 + 16);
      target = out.data() + written;
      continue;
    }
    out.resize(written);
    if (U_SUCCESS(status)) return true;
    char invalid[32];
    // Passed in as the room in the buffer, and comes back as the number of offending bytes.
    int8_t length = sizeof invalid;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidChars(converter.get(), invalid, &length, &ignored);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (int8_t i = 0; U_SUCCESS(ignored) && i < length; ++i) {
      const auto b = static_cast<unsigned char>(invalid[i]);
      if (!shown.empty()) shown += ' ';
      // High half first: 0x8F gives digits 8 and 15, shown as "0x8F".
      shown += std::string("0x") + kHex[b >> 4] + kHex[b & 15];
    }
    if (shown.empty()) {
      reason = "the file ends inside a character of " + std::string(name);
    } else {
      reason = std::string(length == 1 ? "byte " : "bytes ") + shown +
               (length == 1 ? " is" : " are") + " not valid " + std::string(name);
    }
    return false;
  }
}

// Empty for an unknown name as well as for a character the page lacks.
std::optional<std::string> EncodeCodePage(std::string_view name, std::u16string_view text) {
  const Converter converter = Open(name);
  if (!converter) return std::nullopt;
  return Encode(converter.get(), text);
}

}  // namespace vellumor
