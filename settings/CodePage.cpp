#include "settings/CodePage.h"

#include <unicode/ucnv.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace vellumor {

namespace {

struct CloseConverter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// Big5 and EUC-KR as other programs read them (Python's codecs, after the
// Unicode consortium's tables), where ICU's converters of those names are the
// Windows code pages: those take bytes the plain character sets do not have,
// map a few cells to other characters, and EUC-KR's lacks the euro sign and
// the registered sign that KS X 1001:1998 added.
struct DoubleByteCells {
  unsigned char leadFirst, leadLast;
  // Within the lead range, leads without a single character.
  std::string_view emptyLeads;
  // Cells the converter has and the character set has not.
  std::initializer_list<std::pair<uint16_t, uint16_t>> missing;  // first, last cell
  // Cells that read as another character: a run of cells and characters.
  struct Run {
    uint16_t cell;
    char16_t character;
    uint16_t length;
  };
  std::initializer_list<Run> remapped;
  bool (*trailOk)(unsigned char);
};

bool Big5Trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }
bool EucKrTrail(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

const DoubleByteCells kBig5{
    0xA1,
    0xF9,
    "\xC8",
    {{0xA3E1, 0xA3E1}, {0xC7FD, 0xC7FE}, {0xF9D6, 0xF9FE}},
    {{0xA145, 0x2022, 1},  {0xA14E, 0xFF64, 1},  {0xA1C2, 0x203E, 1},  {0xA1E3, 0x223C, 1},
     {0xA1F2, 0x2641, 1},  {0xA1F3, 0x2609, 1},  {0xA241, 0xFF0F, 1},  {0xA242, 0xFF3C, 1},
     {0xA244, 0x00A5, 1},  {0xA246, 0x00A2, 2},  {0xC6A1, 0x30FE, 1},  {0xC6A2, 0x309D, 2},
     {0xC6A4, 0x3005, 1},  {0xC6A5, 0x3041, 83}, {0xC6F8, 0x30A1, 7},  {0xC740, 0x30A8, 63},
     {0xC7A1, 0x30E7, 16}, {0xC7B1, 0x0414, 2},  {0xC7B3, 0x0401, 1},  {0xC7B4, 0x0416, 7},
     {0xC7BB, 0x0423, 19}, {0xC7CE, 0x0451, 1},  {0xC7CF, 0x0436, 26}, {0xC7E9, 0x2460, 10},
     {0xC7F3, 0x2474, 10}},
    Big5Trail};

const DoubleByteCells kEucKr{
    0xA1,      0xFE, "\xC9\xFE", {{0xA4D4, 0xA4D4}}, {{0xA2E6, 0x20AC, 1}, {0xA2E7, 0x00AE, 1}},
    EucKrTrail};

// The comparison form of a name: lower case, "-" and " " as "_".
std::string NormalName(std::string_view name) {
  std::string normal;
  for (char c : name) {
    normal += (c == '-' || c == ' ') ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return normal;
}

struct Dialect {
  const char* converter;  // the ICU converter of the bytes both agree on
  const DoubleByteCells* cells;
};

std::optional<Dialect> DialectOf(std::string_view name) {
  const std::string n = NormalName(name);
  for (const char* big5 : {"big5", "big5_tw", "csbig5", "x_mac_trad_chinese"}) {
    if (n == big5) return Dialect{"windows-950-2000", &kBig5};
  }
  for (const char* kr : {"euc_kr", "euckr", "korean", "ksc5601", "ks_c_5601", "ks_c_5601_1987",
                         "ksx1001", "ks_x_1001", "x_mac_korean"}) {
    if (n == kr) return Dialect{"ibm-970_P110_P110-2006_U2", &kEucKr};
  }
  return std::nullopt;
}

// Stops at the first byte or character the converter cannot map, instead of
// putting a substitute in its place.
Converter Open(std::string_view name) {
  const std::optional<Dialect> dialect = DialectOf(name);
  const std::string terminated(dialect ? std::string_view(dialect->converter) : name);
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(terminated.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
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

namespace {

std::string ShownBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!shown.empty()) shown += ' ';
    shown += std::string("0x") + kHex[b >> 4] + kHex[b & 15];
  }
  return shown;
}

std::string InvalidReason(std::string_view invalid, std::string_view name) {
  if (invalid.empty()) return "the file ends inside a character of " + std::string(name);
  return std::string(invalid.size() == 1 ? "byte " : "bytes ") + ShownBytes(invalid) +
         (invalid.size() == 1 ? " is" : " are") + " not valid " + std::string(name);
}

// Appends the decoded bytes to out.
bool DecodeWith(UConverter* converter, std::string_view bytes, std::u16string& out,
                std::string& reason, std::string_view name) {
  // Nearly every converter gives at most one code unit a byte; the rest grow
  // the buffer as they go.
  size_t written = out.size();
  out.resize(written + bytes.size() + 16);
  const char* source = bytes.data();
  const char* const sourceEnd = bytes.data() + bytes.size();
  ucnv_reset(converter);
  while (true) {
    UChar* target = out.data() + written;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, out.data() + out.size(), &source, sourceEnd, nullptr, true,
                   &status);
    written = static_cast<size_t>(target - out.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() + out.size() / 2 + 16);
      continue;
    }
    out.resize(written);
    if (U_SUCCESS(status)) return true;
    char invalid[32];
    int8_t length = sizeof invalid;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidChars(converter, invalid, &length, &ignored);
    reason = InvalidReason(
        U_SUCCESS(ignored) ? std::string_view(invalid, static_cast<size_t>(length)) : "", name);
    return false;
  }
}

// The character a cell of the dialect reads as where the converter's
// differs; 0 where they agree.
char16_t Remapped(const DoubleByteCells& cells, uint16_t cell) {
  for (const DoubleByteCells::Run& run : cells.remapped) {
    if (cell >= run.cell && cell < run.cell + run.length) {
      return static_cast<char16_t>(run.character + (cell - run.cell));
    }
  }
  return 0;
}

// How many bytes at the start of rest make a character of the dialect's
// character set: 1 or 2, 0 for none.
size_t CharacterLength(const DoubleByteCells& cells, std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (lead < 0x80) return 1;
  if (lead < cells.leadFirst || lead > cells.leadLast ||
      cells.emptyLeads.find(static_cast<char>(lead)) != std::string_view::npos || rest.size() < 2 ||
      !cells.trailOk(static_cast<unsigned char>(rest[1]))) {
    return 0;
  }
  const auto cell = static_cast<uint16_t>(lead << 8 | static_cast<unsigned char>(rest[1]));
  for (const auto& [first, last] : cells.missing) {
    if (cell >= first && cell <= last) return 0;
  }
  return 2;
}

// The bytes the character set has go through the converter, but for the
// cells it reads otherwise.
bool DecodeDialect(const DoubleByteCells& cells, UConverter* converter, std::string_view bytes,
                   std::u16string& out, std::string& reason, std::string_view name) {
  size_t segment = 0;  // the first byte not decoded yet
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = CharacterLength(cells, bytes.substr(i));
    if (length == 0) {
      if (!DecodeWith(converter, bytes.substr(segment, i - segment), out, reason, name)) {
        return false;
      }
      const bool ends =
          static_cast<unsigned char>(bytes[i]) >= cells.leadFirst && i + 1 == bytes.size();
      reason = InvalidReason(ends ? "" : bytes.substr(i, i + 1 < bytes.size() ? 2 : 1), name);
      return false;
    }
    const char16_t other =
        length == 2
            ? Remapped(cells, static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                                    static_cast<unsigned char>(bytes[i + 1])))
            : 0;
    if (other != 0) {
      if (!DecodeWith(converter, bytes.substr(segment, i - segment), out, reason, name)) {
        return false;
      }
      out += other;
      segment = i + 2;
    }
    i += length;
  }
  return DecodeWith(converter, bytes.substr(segment), out, reason, name);
}

}  // namespace

bool DecodeCodePage(std::string_view name, std::string_view bytes, std::u16string& out,
                    std::string& reason) {
  out.clear();
  const Converter converter = Open(name);
  if (!converter) {
    reason = "the encoding \"" + std::string(name) + "\" is not supported";
    return false;
  }
  if (const std::optional<Dialect> dialect = DialectOf(name)) {
    return DecodeDialect(*dialect->cells, converter.get(), bytes, out, reason, name);
  }
  return DecodeWith(converter.get(), bytes, out, reason, name);
}

// Empty for an unknown name as well as for a character the page lacks.
std::optional<std::string> EncodeCodePage(std::string_view name, std::u16string_view text) {
  const Converter converter = Open(name);
  if (!converter) return std::nullopt;
  return Encode(converter.get(), text);
}

}  // namespace vellumor
