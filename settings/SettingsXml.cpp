#include "settings/SettingsXml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "settings/CodePage.h"

namespace vellumor {

namespace {

// ---------------------------------------------------------------------------
// Bytes to UTF-16

// CodePage: any other converter ICU knows, by the declared name.
enum class ByteForm {
  Utf8,
  Utf16LE,
  Utf16BE,
  Utf32LE,
  Utf32BE,
  Windows1252,
  Latin1,
  Ascii,
  CodePage
};

struct Decoded {
  std::u16string text;
  bool ok = true;
  std::string reason;  // when !ok; the failure lies at the end of text
};

// Windows' own converter maps the five unassigned bytes to the C1 controls of
// the same value, so a file it wrote reads back the same here.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string HexByte(unsigned char b) {
  return std::string("0x") + kHexDigits[b >> 4] + kHexDigits[b & 15];
}

// Code points above U+FFFF become a surrogate pair. For U+1F600 the remainder is 0xF600: its upper
// bits give 0xD83D and its low ten bits 0xDE00. A surrogate value passed in is appended as it is,
// which ParseReference relies on to join the halves EscapeXmlText writes.
void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Widens the ASCII run at the start of `in` (up to `n` bytes) into `out`;
// returns its length. Eight bytes at a time while none has its high bit.
size_t WidenAscii(const unsigned char* in, size_t n, char16_t* out) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    if (word & 0x8080808080808080ull) break;
    for (int k = 0; k < 8; ++k) out[i + k] = in[i + k];
  }
  while (i < n && in[i] < 0x80) {
    out[i] = in[i];
    ++i;
  }
  return i;
}

// One sequence of two to four bytes at `in` (b0 >= 0x80) as a code point;
// its length, or 0 with the reason when it is not valid UTF-8.
int Utf8Sequence(const unsigned char* in, size_t left, uint32_t& cp, std::string& reason) {
  const unsigned char b0 = in[0];
  int length = 0;
  uint32_t minimum = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    reason = "byte " + HexByte(b0) + " is not valid UTF-8";
    return 0;
  }
  if (static_cast<size_t>(length) > left) {
    reason = "the file ends inside a UTF-8 sequence";
    return 0;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char b = in[k];
    if ((b & 0xC0) != 0x80) {
      reason = "byte " + HexByte(b) + " breaks a UTF-8 sequence";
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    reason = "invalid UTF-8 sequence starting with byte " + HexByte(b0);
    return 0;
  }
  return length;
}

// Valid UTF-8 (checked before) appended as UTF-16.
void AppendUtf8(std::u16string& out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const size_t old = out.size();
  out.resize(old + n);
  char16_t* to = out.data() + old;
  size_t i = 0;
  size_t o = 0;
  std::string unused;
  while (i < n) {
    const size_t run = WidenAscii(in + i, n - i, to + o);
    i += run;
    o += run;
    if (i == n) break;
    uint32_t cp = 0;
    const int length = Utf8Sequence(in + i, n - i, cp, unused);
    if (cp < 0x10000) {
      to[o++] = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      to[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      to[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    i += static_cast<size_t>(length);
  }
  out.resize(old + o);
}

// The UTF-16 length of valid UTF-8: a unit a sequence, two for four bytes.
size_t Utf16Length(std::string_view bytes) {
  size_t units = 0;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    units += (b & 0xC0) != 0x80;
    units += b >= 0xF0;
  }
  return units;
}

// Where the bytes stop being valid UTF-8 (their size if they never do),
// with the reason.
size_t CheckUtf8(std::string_view bytes, std::string& reason) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, in + i, 8);
      if (word & 0x8080808080808080ull) break;
    }
    while (i < n && in[i] < 0x80) ++i;
    if (i == n) break;
    uint32_t cp = 0;
    const int length = Utf8Sequence(in + i, n - i, cp, reason);
    if (length == 0) return i;
    i += static_cast<size_t>(length);
  }
  return n;
}

// Joins byte pairs into units without checking that surrogates are paired. With an odd byte count
// the whole units are still decoded first, so the failure is placed at the end of the text.
void DecodeUtf16(std::string_view bytes, bool littleEndian, Decoded& d) {
  d.text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
    d.text += static_cast<char16_t>(lo | (hi << 8));
  }
  if (bytes.size() % 2 != 0) {
    d.ok = false;
    d.reason = "the UTF-16 file has an odd number of bytes";
  }
}

void DecodeUtf32(std::string_view bytes, bool littleEndian, Decoded& d) {
  d.text.reserve(bytes.size() / 4);
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    uint32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + (littleEndian ? 3 - k : k)]);
      cp = (cp << 8) | b;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      d.ok = false;
      d.reason = "the UTF-32 file holds a value that is no character";
      return;
    }
    AppendCodePoint(d.text, cp);
  }
  if (bytes.size() % 4 != 0) {
    d.ok = false;
    d.reason = "the UTF-32 file ends inside a character";
  }
}

void DecodeEightBit(std::string_view bytes, ByteForm form, Decoded& d) {
  d.text.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && form == ByteForm::Ascii) {
      d.ok = false;
      d.reason = "byte " + HexByte(b) + " is not US-ASCII";
      return;
    }
    if (form == ByteForm::Windows1252 && b >= 0x80 && b < 0xA0) {
      d.text += kWindows1252High[b - 0x80];
    } else {
      d.text += static_cast<char16_t>(b);
    }
  }
}

Decoded Decode(std::string_view bytes, ByteForm form, std::string_view codePage = {}) {
  Decoded d;
  switch (form) {
    case ByteForm::CodePage:
      d.ok = DecodeCodePage(codePage, bytes, d.text, d.reason);
      break;
    case ByteForm::Utf8: {
      const size_t valid = CheckUtf8(bytes, d.reason);
      d.ok = valid == bytes.size();
      AppendUtf8(d.text, bytes.substr(0, valid));
      break;
    }
    case ByteForm::Utf16LE:
    case ByteForm::Utf16BE:
      DecodeUtf16(bytes, form == ByteForm::Utf16LE, d);
      break;
    case ByteForm::Utf32LE:
    case ByteForm::Utf32BE:
      DecodeUtf32(bytes, form == ByteForm::Utf32LE, d);
      break;
    default:
      DecodeEightBit(bytes, form, d);
      break;
  }
  return d;
}

// Changes A to Z only, so encoding names compare the same under any locale.
std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return r;
}

// Groups the spellings of a declared name by how they are treated. Utf16BE stands apart from Utf16
// because its name has to be replaced when the file is written back little-endian.
enum class NameFamily { Unknown, Utf8, Utf16, Utf16BE, Windows1252, Latin1, Ascii };

// Unknown is not a refusal: the reader then looks for a code page of that name, and the writer
// tries to encode with it.
NameFamily FamilyOf(std::string_view encodingName) {
  const std::string n = AsciiLower(encodingName);
  if (n == "utf-8" || n == "utf8") return NameFamily::Utf8;
  if (n == "utf-16" || n == "utf-16le" || n == "utf16" || n == "ucs-2") return NameFamily::Utf16;
  if (n == "utf-16be") return NameFamily::Utf16BE;
  if (n == "windows-1252" || n == "cp1252" || n == "x-cp1252") return NameFamily::Windows1252;
  if (n == "iso-8859-1" || n == "iso_8859-1" || n == "iso8859-1" || n == "latin1" ||
      n == "latin-1" || n == "l1" || n == "cp819" || n == "ibm819") {
    return NameFamily::Latin1;
  }
  if (n == "us-ascii" || n == "ascii" || n == "ansi_x3.4-1968" || n == "us") {
    return NameFamily::Ascii;
  }
  return NameFamily::Unknown;
}

// ---------------------------------------------------------------------------
// The parser, over decoded text or over UTF-8 bytes already checked. Over
// the bytes, no second copy of the file is made: only what the document
// keeps is widened to UTF-16.

template <class Unit>
int LineAt(std::basic_string_view<Unit> text, size_t pos) {
  int line = 1;
  for (size_t i = 0; i < pos && i < text.size(); ++i) {
    // LF, CR LF and a lone CR each end a line.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

template <class Unit>
bool IsXmlSpace(Unit c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The element-name rule's characters as a table, looked up per unit; made
// once at start so that a lookup checks no guard.
const std::array<bool, 128> kNameChars = [] {
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = IsElementNameChar(static_cast<char>(c));
  return t;
}();

template <class Unit>
bool IsNameUnit(Unit c) {
  const auto u = static_cast<std::make_unsigned_t<Unit>>(c);
  return u < 0x80 && kNameChars[u];
}

// Where the first of `a` and `b` lies in s from `from` on; s.size() if
// neither does. Content is mostly long runs of text between them: as many
// units at a time as the processor compares at once.
template <class Unit>
size_t FindEither(std::basic_string_view<Unit> s, size_t from, char a, char b) {
  const Unit* p = s.data() + from;
  const Unit* end = s.data() + s.size();
#if defined(__SSE2__)
  constexpr long kStep = 16 / sizeof(Unit);
  const __m128i va = sizeof(Unit) == 1 ? _mm_set1_epi8(a) : _mm_set1_epi16(a);
  const __m128i vb = sizeof(Unit) == 1 ? _mm_set1_epi8(b) : _mm_set1_epi16(b);
  for (; end - p >= kStep; p += kStep) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = sizeof(Unit) == 1
                            ? _mm_or_si128(_mm_cmpeq_epi8(units, va), _mm_cmpeq_epi8(units, vb))
                            : _mm_or_si128(_mm_cmpeq_epi16(units, va), _mm_cmpeq_epi16(units, vb));
    const int hits = _mm_movemask_epi8(hit);
    if (hits != 0) return static_cast<size_t>(p - s.data()) + __builtin_ctz(hits) / sizeof(Unit);
  }
#endif
  while (p != end && *p != static_cast<Unit>(a) && *p != static_cast<Unit>(b)) ++p;
  return static_cast<size_t>(p - s.data());
}

std::u16string_view TrimXmlSpace(std::u16string_view s) {
  while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

template <class Unit>
std::string Printable(std::basic_string_view<Unit> s) {
  std::string r;
  for (Unit c : s) r += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return r;
}

// Finds a repeated attribute name as the attributes are read: among the
// first few by looking at each, beyond them through a table of where their
// names start, so that an element with a great many attributes takes no
// longer than their text. A name ends at the first unit the rule does not
// keep, so its start is enough to find it again.
template <class Unit>
class AttributeNames {
 public:
  explicit AttributeNames(std::basic_string_view<Unit> text) : s_(text) {}

  // Whether the name at `start` is among those seen; if not, it is one now.
  bool Repeated(size_t start) {
    if (count_ < kLinear) {
      for (size_t i = 0; i < count_; ++i)
        if (Same(first_[i], start)) return true;
      first_[count_++] = static_cast<uint32_t>(start);
      return false;
    }
    if (slots_.empty()) {
      slots_.assign(4 * kLinear, 0);
      for (size_t i = 0; i < kLinear; ++i) Place(first_[i]);
    }
    if (2 * (count_ + 1) > slots_.size()) Grow();
    for (size_t at = Hash(start) & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == 0) {
        slots_[at] = static_cast<uint32_t>(start + 1);
        ++count_;
        return false;
      }
      if (Same(slots_[at] - 1, start)) return true;
    }
  }

 private:
  static constexpr size_t kLinear = 8;

  bool Same(size_t a, size_t b) const {
    while (a < s_.size() && b < s_.size() && IsNameUnit(s_[a]) && s_[a] == s_[b]) ++a, ++b;
    const bool endA = a >= s_.size() || !IsNameUnit(s_[a]);
    const bool endB = b >= s_.size() || !IsNameUnit(s_[b]);
    return endA && endB;
  }
  size_t Hash(size_t start) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = start; i < s_.size() && IsNameUnit(s_[i]); ++i)
      h = (h ^ static_cast<uint64_t>(s_[i])) * 0x100000001b3ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  void Place(size_t start) {
    size_t at = Hash(start) & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = static_cast<uint32_t>(start + 1);
  }
  void Grow() {
    std::vector<uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    for (uint32_t slot : old)
      if (slot != 0) Place(slot - 1);
  }

  std::basic_string_view<Unit> s_;
  std::array<uint32_t, kLinear> first_{};
  size_t count_ = 0;
  std::vector<uint32_t> slots_;  // where a name starts, plus one; 0: free
};

// Reads a document in two passes over the same text: the first checks it
// and counts what each element holds, the second builds the elements with
// exactly the room they need, so that no list grows past its contents while
// the whole file is still held.
template <class Unit>
class Parser {
 public:
  using View = std::basic_string_view<Unit>;

  explicit Parser(View text) : s_(text) {}

  size_t errorPos() const { return errorPos_; }
  const std::string& reason() const { return reason_; }

  // Only the declaration, for finding the encoding before decoding the rest.
  bool ParseLeadingDeclaration(std::optional<std::string>& encoding) {
    if (!AtDeclaration()) return true;
    return ParseDeclaration(encoding);
  }

  // Checks the whole text; nothing is kept but the counts for Build.
  bool Check() {
    building_ = false;
    std::optional<std::string> encoding;
    const bool ok = ParseDocument(nullptr, encoding);
    plan_.shrink_to_fit();
    return ok;
  }

  // After a Check that succeeded.
  bool Build(XmlElement& root, std::optional<std::string>& encoding) {
    building_ = true;
    p_ = 0;
    planAt_ = 0;
    return ParseDocument(&root, encoding);
  }

 private:
  // An element's name, where it stands in the text.
  struct Tag {
    size_t at = 0;
    size_t length = 0;
  };

  bool ParseDocument(XmlElement* root, std::optional<std::string>& encoding) {
    if (AtDeclaration() && !ParseDeclaration(encoding)) return false;
    bool sawDoctype = false;
    if (!ParseMisc(true, sawDoctype)) return false;
    if (AtEnd()) return Fail("the file holds no root element");
    if (!StartsWith("<")) return Fail("text before the root element");
    if (!ParseElement(root, 1)) return false;
    if (!ParseMisc(false, sawDoctype)) return false;
    if (!AtEnd()) return Fail("content after the root element");
    return true;
  }

  bool Fail(std::string reason) {
    reason_ = std::move(reason);
    errorPos_ = p_;
    return false;
  }
  bool AtEnd() const { return p_ >= s_.size(); }
  bool StartsWith(std::string_view what) const {
    if (p_ > s_.size() || s_.size() - p_ < what.size()) return false;
    for (size_t i = 0; i < what.size(); ++i) {
      if (s_[p_ + i] != static_cast<Unit>(what[i])) return false;
    }
    return true;
  }
  void SkipSpace() {
    while (!AtEnd() && IsXmlSpace(s_[p_])) ++p_;
  }
  std::string Name(Tag tag) const { return Printable(s_.substr(tag.at, tag.length)); }

  bool AtDeclaration() const {
    return StartsWith("<?xml") && p_ + 5 < s_.size() &&
           (IsXmlSpace(s_[p_ + 5]) || s_[p_ + 5] == '?');
  }

  bool ScanName(Tag& out, const char* what) {
    out.at = p_;
    while (!AtEnd() && IsNameUnit(s_[p_])) ++p_;
    out.length = p_ - out.at;
    if (out.length == 0) {
      return Fail(AtEnd() ? std::string("the file ends where ") + what + " was expected"
                          : std::string("a character that cannot start ") + what);
    }
    return true;
  }

  // Text from the file into `out` while building; while checking, only the
  // length of an attribute value is counted.
  void AppendSpan(std::u16string& out, size_t from, size_t to, bool count) {
    if (!building_) {
      if (!count) return;
      if constexpr (sizeof(Unit) == 1) {
        counted_ += Utf16Length(std::string_view(s_.data() + from, to - from));
      } else {
        counted_ += to - from;
      }
      return;
    }
    if constexpr (sizeof(Unit) == 1) {
      AppendUtf8(out, std::string_view(s_.data() + from, to - from));
    } else {
      out.append(s_.substr(from, to - from));
    }
  }
  void AppendPoint(std::u16string& out, uint32_t cp) {
    if (building_) {
      AppendCodePoint(out, cp);
    } else {
      counted_ += cp < 0x10000 ? 1 : 2;
    }
  }

  bool ParseQuoted(std::u16string& out, bool references) {
    if (AtEnd() || (s_[p_] != '"' && s_[p_] != '\'')) return Fail("a quoted value was expected");
    const Unit quote = s_[p_++];
    while (true) {
      if (AtEnd()) return Fail("a quoted value is not closed");
      const Unit c = s_[p_];
      if (c == quote) {
        ++p_;
        return true;
      }
      if (c == '<') return Fail("\"<\" inside a quoted value");
      if (c == '&' && references) {
        if (!ParseReference(out)) return false;
        continue;
      }
      // Up to the next unit that needs a look: the quote, "<" or "&".
      size_t end = p_ + 1;
      while (end < s_.size() && s_[end] != quote && s_[end] != '<' && s_[end] != '&') ++end;
      AppendSpan(out, p_, end, true);
      p_ = end;
    }
  }

  bool ParseDeclaration(std::optional<std::string>& encoding) {
    // Its values are looked at in either pass.
    const bool building = building_;
    building_ = true;
    const bool ok = ParseDeclarationValues(encoding);
    building_ = building;
    return ok;
  }

  bool ParseDeclarationValues(std::optional<std::string>& encoding) {
    p_ += 5;  // "<?xml"
    bool haveVersion = false;
    bool haveStandalone = false;
    while (true) {
      const size_t before = p_;
      SkipSpace();
      if (StartsWith("?>")) {
        p_ += 2;
        break;
      }
      if (p_ == before) return Fail("the XML declaration is not closed by \"?>\"");
      Tag tag;
      if (!ScanName(tag, "a declaration attribute")) return false;
      const std::string name = Name(tag);
      SkipSpace();
      if (!StartsWith("=")) return Fail("\"=\" expected after \"" + name + "\"");
      ++p_;
      SkipSpace();
      const size_t valueAt = p_;
      std::u16string value;
      if (!ParseQuoted(value, false)) return false;
      if (name == "version" && !haveVersion && !encoding && !haveStandalone) {
        haveVersion = true;
        if (!CheckVersion(value, valueAt)) return false;
      } else if (name == "encoding" && haveVersion && !encoding && !haveStandalone) {
        if (!CheckEncodingName(value, valueAt)) return false;
        encoding = Printable(std::u16string_view(value));
      } else if (name == "standalone" && haveVersion && !haveStandalone) {
        haveStandalone = true;
        if (value != u"yes" && value != u"no") {
          p_ = valueAt;
          return Fail("standalone must be \"yes\" or \"no\"");
        }
      } else {
        p_ = before;
        return Fail("unexpected \"" + name + "\" in the XML declaration");
      }
    }
    if (!haveVersion) return Fail("the XML declaration names no version");
    return true;
  }

  bool CheckVersion(std::u16string_view value, size_t valueAt) {
    if (value.empty()) return Fail("the XML version is empty");
    for (char16_t c : value) {
      if (!(c == u'.' || (c >= u'0' && c <= u'9'))) {
        p_ = valueAt;
        return Fail("the XML version \"" + Printable(value) + "\" is not a number");
      }
    }
    return true;
  }

  bool CheckEncodingName(std::u16string_view value, size_t valueAt) {
    bool valid = !value.empty() && ((value[0] | 0x20) >= u'a' && (value[0] | 0x20) <= u'z');
    for (char16_t c : value) {
      valid = valid && c < 0x80 &&
              (c == u'.' || c == u'_' || c == u'-' || (c >= u'0' && c <= u'9') ||
               ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'));
    }
    if (!valid) {
      p_ = valueAt;
      return Fail("\"" + Printable(value) + "\" is not an encoding name");
    }
    return true;
  }

  size_t Find(std::string_view what, size_t from) const {
    for (size_t at = from; at < s_.size(); ++at) {
      at = s_.find(static_cast<Unit>(what[0]), at);
      if (at == View::npos) break;
      if (s_.size() - at < what.size()) break;
      size_t i = 1;
      while (i < what.size() && s_[at + i] == static_cast<Unit>(what[i])) ++i;
      if (i == what.size()) return at;
    }
    return View::npos;
  }

  bool SkipPast(std::string_view end, const char* what) {
    const size_t found = Find(end, p_);
    if (found == View::npos) {
      return Fail(std::string(what) + " is not closed");
    }
    p_ = found + end.size();
    return true;
  }

  bool ParseProcessingInstruction() {
    p_ += 2;  // "<?"
    const size_t start = p_;
    while (!AtEnd() && !IsXmlSpace(s_[p_]) && !StartsWith("?>")) ++p_;
    const View target = s_.substr(start, p_ - start);
    if (target.empty()) return Fail("a processing instruction without a target");
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l') {
      p_ = start - 2;
      return Fail("the XML declaration is allowed only at the very start");
    }
    return SkipPast("?>", "a processing instruction");
  }

  // Skipped as a whole: the internal subset is never read, so no entity it
  // declares is ever expanded.
  bool SkipDoctype() {
    p_ += 9;  // "<!DOCTYPE"
    int depth = 0;
    while (!AtEnd()) {
      const Unit c = s_[p_];
      if (c == '"' || c == '\'') {
        const size_t close = s_.find(c, p_ + 1);
        if (close == View::npos) break;
        p_ = close + 1;
      } else if (depth > 0 && StartsWith("<!--")) {
        if (!SkipPast("-->", "a comment")) return false;
      } else if (c == '[') {
        ++depth;
        ++p_;
      } else if (c == ']') {
        if (depth > 0) --depth;
        ++p_;
      } else if (c == '>' && depth == 0) {
        ++p_;
        return true;
      } else {
        ++p_;
      }
    }
    return Fail("the DOCTYPE is not closed");
  }

  bool ParseMisc(bool beforeRoot, bool& sawDoctype) {
    while (true) {
      SkipSpace();
      if (StartsWith("<!--")) {
        if (!SkipPast("-->", "a comment")) return false;
      } else if (StartsWith("<?")) {
        if (!ParseProcessingInstruction()) return false;
      } else if (StartsWith("<!DOCTYPE")) {
        if (!beforeRoot || sawDoctype) return Fail("a DOCTYPE is allowed only before the root");
        sawDoctype = true;
        if (!SkipDoctype()) return false;
      } else {
        return true;
      }
    }
  }

  bool ParseReference(std::u16string& out) {
    const size_t start = p_;
    ++p_;  // "&"
    if (StartsWith("#")) return ParseCharacterReference(out, start);
    const size_t nameStart = p_;
    while (!AtEnd() && p_ - nameStart < 32 && IsNameUnit(s_[p_])) ++p_;
    const View name = s_.substr(nameStart, p_ - nameStart);
    if (name.empty() || !StartsWith(";")) {
      p_ = start;
      return Fail("\"&\" that does not start a reference");
    }
    ++p_;
    static constexpr std::array<std::pair<std::string_view, char16_t>, 5> kEntities{
        {{"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}}};
    for (const auto& [entity, c] : kEntities) {
      if (std::equal(name.begin(), name.end(), entity.begin(), entity.end(),
                     [](Unit a, char b) { return a == static_cast<Unit>(b); })) {
        AppendPoint(out, c);
        return true;
      }
    }
    p_ = start;
    return Fail("the entity \"&" + Printable(name) + ";\" is not defined");
  }

  bool ParseCharacterReference(std::u16string& out, size_t start) {
    ++p_;
    const bool hex = StartsWith("x");
    if (hex) ++p_;
    uint32_t value = 0;
    size_t digits = 0;
    while (!AtEnd()) {
      const Unit c = s_[p_];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        digit = (c | 0x20) - 'a' + 10;
      } else {
        break;
      }
      value = value * (hex ? 16 : 10) + digit;
      if (value > 0x10FFFF) {
        p_ = start;
        return Fail("a character reference beyond U+10FFFF");
      }
      ++digits;
      ++p_;
    }
    if (digits == 0 || !StartsWith(";")) {
      p_ = start;
      return Fail("a malformed character reference");
    }
    ++p_;
    AppendPoint(out, value);
    return true;
  }

  // `element` is null while checking.
  bool ParseElement(XmlElement* element, int depth) {
    if (depth > kMaxXmlDepth) return Fail("elements are nested too deeply");
    ++p_;  // "<"
    Tag tag;
    if (!ScanName(tag, "an element name")) return false;
    if (element) element->name = Name(tag);
    bool selfClosing = false;
    if (!ParseAttributes(element, tag, selfClosing)) return false;
    // While checking, the slot for the count of children is kept for
    // filling in at the end tag.
    const size_t childSlot = building_ ? 0 : plan_.size();
    if (building_) {
      element->children.reserve(plan_[planAt_++]);
    } else {
      plan_.push_back(0);
    }
    return selfClosing || ParseContent(element, tag, depth, childSlot);
  }

  // Up to and with the start tag's ">" or "/>".
  bool ParseAttributes(XmlElement* element, Tag tag, bool& selfClosing) {
    if (building_) ReserveAttributes(*element);
    AttributeNames<Unit> seen(s_);
    AttributeTotals totals;
    while (true) {
      const size_t before = p_;
      SkipSpace();
      if (StartsWith("/>") || StartsWith(">")) {
        selfClosing = s_[p_] == '/';
        p_ += selfClosing ? 2 : 1;
        if (!building_) PlanAttributes(totals);
        return true;
      }
      if (AtEnd()) return Fail("the start tag of <" + Name(tag) + "> is not closed");
      if (p_ == before) return Fail("white space expected in the start tag of <" + Name(tag) + ">");
      Tag name;
      if (!ScanName(name, "an attribute name")) return false;
      if (!building_ && seen.Repeated(name.at))
        return Fail("the attribute \"" + Name(name) + "\" is repeated");
      SkipSpace();
      if (!StartsWith("=")) return Fail("\"=\" expected after \"" + Name(name) + "\"");
      ++p_;
      SkipSpace();
      value_.clear();
      counted_ = 0;
      if (!ParseQuoted(value_, true)) return false;
      if (building_) {
        element->attributes.Append(NameBytes(name), value_);
      } else {
        ++totals.count;
        totals.nameBytes += name.length;
        totals.valueUnits += counted_;
      }
    }
  }

  struct AttributeTotals {
    size_t count = 0;
    size_t nameBytes = 0;
    size_t valueUnits = 0;
  };

  void PlanAttributes(const AttributeTotals& totals) {
    plan_.push_back(static_cast<uint32_t>(totals.count));
    if (totals.count == 0) return;
    plan_.push_back(static_cast<uint32_t>(totals.nameBytes));
    plan_.push_back(static_cast<uint32_t>(totals.valueUnits));
  }

  void ReserveAttributes(XmlElement& element) {
    const size_t count = plan_[planAt_++];
    if (count == 0) return;
    const size_t nameBytes = plan_[planAt_++];
    const size_t valueUnits = plan_[planAt_++];
    element.attributes.Reserve(count, nameBytes, valueUnits);
  }

  std::string_view NameBytes(Tag name) {
    if constexpr (sizeof(Unit) == 1) {
      return s_.substr(name.at, name.length);
    } else {
      name_.assign(s_.begin() + name.at, s_.begin() + name.at + name.length);
      return name_;
    }
  }

  // The text pieces of an element's content. Only a child element ends a
  // piece, so an element without children has one, kept as it stands; with
  // children, each piece's indentation is dropped.
  struct ContentText {
    std::u16string trimmed;
    std::u16string piece;
    size_t children = 0;
    void EndPiece() {
      trimmed += TrimXmlSpace(piece);
      piece.clear();
    }
  };

  // From after the start tag up to and with the end tag.
  bool ParseContent(XmlElement* element, Tag tag, int depth, size_t childSlot) {
    ContentText text;
    while (true) {
      if (AtEnd()) return Fail("<" + Name(tag) + "> is not closed");
      const Unit c = s_[p_];
      if (c == '&') {
        if (!ParseReference(text.piece)) return false;
      } else if (c != '<') {
        const size_t end = FindEither(s_, p_ + 1, '<', '&');
        AppendSpan(text.piece, p_, end, false);
        p_ = end;
      } else if (StartsWith("</")) {
        if (!ParseEndTag(tag)) return false;
        if (!building_) {
          plan_[childSlot] = static_cast<uint32_t>(text.children);
        } else if (text.children == 0) {
          KeepText(*element, std::move(text.piece));
        } else {
          text.EndPiece();
          KeepText(*element, std::move(text.trimmed));
        }
        return true;
      } else if (!ParseMarkupInContent(element, tag, depth, text)) {
        return false;
      }
    }
  }

  // The document keeps the text for as long as the program runs: no more
  // room than it fills.
  static void KeepText(XmlElement& element, std::u16string&& text) {
    element.text = std::move(text);
    if (element.text.capacity() > element.text.size() + element.text.size() / 4 + 8) {
      element.text.shrink_to_fit();
    }
  }

  bool ParseEndTag(Tag tag) {
    p_ += 2;  // "</"
    const size_t nameAt = p_;
    // The usual case, the same name, needs no copy of it.
    const bool same = s_.size() - p_ > tag.length &&
                      s_.substr(p_, tag.length) == s_.substr(tag.at, tag.length) &&
                      !IsNameUnit(s_[p_ + tag.length]);
    if (same) {
      p_ += tag.length;
    } else {
      Tag name;
      if (!ScanName(name, "an element name")) return false;
      if (s_.substr(name.at, name.length) != s_.substr(tag.at, tag.length)) {
        p_ = nameAt;
        return Fail("</" + Name(name) + "> where </" + Name(tag) + "> was expected");
      }
    }
    SkipSpace();
    if (!StartsWith(">")) return Fail("the end tag of <" + Name(tag) + "> is not closed");
    ++p_;
    return true;
  }

  // A "<" inside content that is not an end tag.
  bool ParseMarkupInContent(XmlElement* element, Tag tag, int depth, ContentText& text) {
    if (StartsWith("<!--")) return SkipPast("-->", "a comment");
    if (StartsWith("<![CDATA[")) {
      const size_t start = p_ + 9;
      if (!SkipPast("]]>", "a CDATA section")) return false;
      AppendSpan(text.piece, start, p_ - 3, false);
      return true;
    }
    if (StartsWith("<?")) return ParseProcessingInstruction();
    if (StartsWith("<!")) return Fail("unexpected \"<!\" inside <" + Name(tag) + ">");
    text.EndPiece();
    ++text.children;
    if (!building_) return ParseElement(nullptr, depth + 1);
    XmlElement& child = element->children.emplace_back();
    return ParseElement(&child, depth + 1);
  }

  View s_;
  size_t p_ = 0;
  size_t errorPos_ = 0;
  std::string reason_;
  bool building_ = true;
  // What Check counted, in the order Build meets it: per element the count
  // of attributes (with their name bytes and value units when there are
  // any), then the count of children.
  std::vector<uint32_t> plan_;
  size_t planAt_ = 0;
  size_t counted_ = 0;    // units of the value being checked
  std::u16string value_;  // the attribute value being read
  std::string name_;      // an attribute name, from UTF-16 text
};

template <class Unit>
XmlParseResult Failure(std::basic_string_view<Unit> text, size_t pos, std::string reason) {
  XmlParseResult result;
  result.error.line = LineAt(text, pos);
  result.error.reason = std::move(reason);
  return result;
}

}  // namespace

namespace {

// GB18030's own encoding of the byte-order mark.
constexpr std::string_view kGb18030Mark = "\x84\x31\x95\x33";

// How a file's own byte-order mark (or its first "<" in 16 bits) says it is
// decoded; skip is the mark's length. UTF-32's marks come first, as the
// little-endian one starts as UTF-16's does.
std::optional<ByteForm> MarkedForm(std::string_view bytes, size_t& skip) {
  skip = 4;
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return ByteForm::Utf32LE;
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return ByteForm::Utf32BE;
  if (bytes.starts_with(kGb18030Mark)) return ByteForm::CodePage;
  skip = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    skip = 3;
    return ByteForm::Utf8;
  }
  if (bytes.starts_with("\xFF\xFE")) {
    skip = 2;
    return ByteForm::Utf16LE;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    skip = 2;
    return ByteForm::Utf16BE;
  }
  if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == '\0') return ByteForm::Utf16LE;
  if (bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] == '<') return ByteForm::Utf16BE;
  return std::nullopt;
}

// What the declaration of a file without a mark says about its bytes.
struct DeclaredForm {
  ByteForm form = ByteForm::Utf8;
  std::optional<std::string> declared;
  std::optional<CodePageInfo> codePage;
};

// Every encoding read without a mark agrees with ASCII as far as the
// declaration goes, but for EBCDIC, whose "<?xm" has bytes of its own: there
// the declaration is read through EBCDIC's common letters. Returns the
// failure when the declaration cannot be read or names no usable encoding.
std::optional<XmlParseResult> ReadDeclaredForm(std::string_view body, DeclaredForm& result) {
  const bool ebcdic = body.starts_with("\x4C\x6F\xA7\x94");
  const size_t close = body.find(ebcdic ? "\x6F\x6E" : "?>");
  const std::string_view head = body.substr(0, close == std::string_view::npos ? 0 : close + 2);
  const Decoded headText =
      ebcdic ? Decode(head, ByteForm::CodePage, "ibm-37") : Decode(head, ByteForm::Latin1);
  Parser<char16_t> parser(headText.text);
  if (!parser.ParseLeadingDeclaration(result.declared)) {
    return Failure(std::u16string_view(headText.text), parser.errorPos(), parser.reason());
  }
  if (!result.declared) {
    if (ebcdic)
      return Failure(std::u16string_view(headText.text), 0, "the EBCDIC file declares no encoding");
    return std::nullopt;
  }
  const std::string& declared = *result.declared;
  switch (FamilyOf(declared)) {
    case NameFamily::Utf16:
    case NameFamily::Utf16BE:
      return Failure(std::u16string_view(headText.text), 0,
                     "the file declares " + declared + " but is not UTF-16");
    case NameFamily::Windows1252:
      result.form = ByteForm::Windows1252;
      break;
    case NameFamily::Latin1:
      result.form = ByteForm::Latin1;
      break;
    case NameFamily::Ascii:
      result.form = ByteForm::Ascii;
      break;
    case NameFamily::Utf8:
      break;
    case NameFamily::Unknown:
      result.codePage = FindCodePage(declared);
      if (!result.codePage) {
        return Failure(std::u16string_view(headText.text), 0,
                       "the encoding \"" + declared + "\" is not supported");
      }
      result.form = ByteForm::CodePage;
      break;
  }
  return std::nullopt;
}

// The encoding the file is written back in, from what it declared and how
// it was read.
FileEncoding EncodingToWriteBack(const std::optional<std::string>& declared, ByteForm form,
                                 const std::optional<CodePageInfo>& codePage) {
  if (!declared) {
    if (form == ByteForm::Utf16LE || form == ByteForm::Utf16BE) {
      return {FileEncodingForm::Utf16LE, "UTF-16"};
    }
    return {FileEncodingForm::Utf8, "UTF-8"};
  }
  switch (FamilyOf(*declared)) {
    case NameFamily::Unknown:
      // A code page that can hold what the writer puts out, and in which the
      // reader finds the declaration again, keeps its name; a multi-byte
      // one, or one that cannot, goes back as UTF-8.
      if (codePage && codePage->singleByte && codePage->holdsWriterCharacters &&
          (codePage->keepsAscii || codePage->declarationAsEbcdic)) {
        return {FileEncodingForm::EightBit, *declared};
      }
      return {FileEncodingForm::Utf8, "UTF-8"};
    case NameFamily::Utf8:
      return {FileEncodingForm::Utf8, *declared};
    case NameFamily::Utf16:
      return {FileEncodingForm::Utf16LE, *declared};
    case NameFamily::Utf16BE:
      // Written back little-endian, so the name must not claim otherwise.
      return {FileEncodingForm::Utf16LE, "UTF-16"};
    default:
      return {FileEncodingForm::EightBit, *declared};
  }
}

}  // namespace

namespace {

template <class Unit>
XmlParseResult ParseText(std::basic_string_view<Unit> text, const DeclaredForm& head) {
  Parser<Unit> parser(text);
  if (!parser.Check()) return Failure(text, parser.errorPos(), parser.reason());
  SettingsDocument document;
  document.root = XmlElement();
  std::optional<std::string> declared;
  if (!parser.Build(document.root, declared)) {
    return Failure(text, parser.errorPos(), parser.reason());
  }
  if (head.codePage && declared != head.declared) {
    return Failure(text, 0, "the declaration reads differently in its own encoding");
  }
  document.encoding = EncodingToWriteBack(declared, head.form, head.codePage);

  XmlParseResult result;
  result.document = std::move(document);
  return result;
}

}  // namespace

XmlParseResult ParseSettingsXml(std::string_view bytes) {
  // The bytes' own marks decide how they are decoded; the declared name
  // decides how the file is written back.
  size_t skip = 0;
  const std::optional<ByteForm> marked = MarkedForm(bytes, skip);
  const std::string_view body = bytes.substr(skip);

  DeclaredForm head;
  std::string_view codePageName;
  if (marked) {
    head.form = *marked;
    if (*marked == ByteForm::CodePage) codePageName = "gb18030";
  } else if (auto failure = ReadDeclaredForm(body, head)) {
    return std::move(*failure);
  } else if (head.declared) {
    codePageName = *head.declared;
  }

  if (head.form == ByteForm::Utf8) {
    // Read as it stands, once it is known to be UTF-8 throughout.
    std::string reason;
    const size_t valid = CheckUtf8(body, reason);
    if (valid != body.size()) return Failure(body, valid, std::move(reason));
    return ParseText(body, head);
  }
  Decoded decoded = Decode(body, head.form, codePageName);
  const std::u16string_view text = decoded.text;
  if (!decoded.ok) return Failure(text, text.size(), std::move(decoded.reason));
  return ParseText(text, head);
}

// ---------------------------------------------------------------------------
// Writer

std::string EscapeXmlText(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works on UTF-16 units, not on code points: U+1F600 goes out as &#xD83D;&#xDE00; and
  // ParseReference puts the two halves together again. Both quotes are escaped, so the result fits
  // attribute values as well as element text.
  for (char16_t c : text) {
    switch (c) {
      case u'"':
        out += "&quot;";
        continue;
      case u'&':
        out += "&amp;";
        continue;
      case u'\'':
        out += "&apos;";
        continue;
      case u'<':
        out += "&lt;";
        continue;
      case u'>':
        out += "&gt;";
        continue;
      case u'\t':
      // Written raw, as the reader keeps them unchanged in values and in text.
      case u'\n':
      case u'\r':
        out += static_cast<char>(c);
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "&#x";
      // The first shift sets the number of digits, two below 0x100 and four from there on: 0xE9
      // gives &#xE9; and 0x20AC gives &#x20AC;.
      for (int shift = c < 0x100 ? 4 : 12; shift >= 0; shift -= 4)
        out += kHexDigits[(c >> shift) & 15];
      out += ';';
    }
  }
  return out;
}

namespace {

void WriteElement(const XmlElement& element, int level, std::string& out) {
  const std::string indent(2 * static_cast<size_t>(level), ' ');
  out += indent;
  out += '<';
  out += element.name;
  for (const XmlAttributeList::View attribute : element.attributes) {
    out += ' ';
    out += attribute.name;
    out += "=\"";
    out += EscapeXmlText(attribute.value);
    out += '"';
  }
  if (element.children.empty()) {
    if (element.text.empty()) {
      out += "/>\r\n";
      return;
    }
    out += '>';
    out += EscapeXmlText(element.text);
    out += "</";
    out += element.name;
    out += ">\r\n";
    return;
  }
  out += '>';
  out += EscapeXmlText(element.text);
  out += "\r\n";
  for (const XmlElement& child : element.children) WriteElement(child, level + 1, out);
  out += indent;
  out += "</";
  out += element.name;
  out += ">\r\n";
}

}  // namespace

// Builds the ASCII text once, then converts it to the document's form. The declaration carries the
// stored name, so form and name have to agree or the next read fails.
std::string WriteSettingsXml(const SettingsDocument& document) {
  std::string text = XmlDeclaration(document.encoding.name);
  WriteElement(document.root, 0, text);
  switch (document.encoding.form) {
    case FileEncodingForm::EightBit:
      if (FamilyOf(document.encoding.name) == NameFamily::Unknown) {
        // Our output is ASCII; a code page that gives ASCII other bytes
        // (EBCDIC) gets its own. One that ICU does not know keeps ASCII.
        std::u16string wide(text.begin(), text.end());
        if (auto bytes = EncodeCodePage(document.encoding.name, wide)) return std::move(*bytes);
      }
      return text;
    case FileEncodingForm::Utf8:
      // The mark makes the next read take the bytes as UTF-8 without a first look at the
      // declaration.
      return "\xEF\xBB\xBF" + text;
    case FileEncodingForm::Utf16LE: {
      std::string wide = "\xFF\xFE";
      wide.reserve(2 + 2 * text.size());
      // A zero byte after each ASCII character is its little-endian UTF-16 form: "<" becomes 3C
      // 00. A character beyond ASCII would come out wrong here, so the escaping has to come first.
      for (char c : text) {
        wide += c;
        wide += '\0';
      }
      return wide;
    }
  }
  return text;
}

}  // namespace vellumor
