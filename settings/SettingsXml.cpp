#include "settings/SettingsXml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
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

// No more code units than bytes: the text is sized once and cut to what
// was written (on a failure, up to where it lies).
void DecodeUtf8(std::string_view bytes, Decoded& d) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  d.text.resize(n);
  char16_t* out = d.text.data();
  size_t i = 0;
  size_t o = 0;
  while (i < n) {
    const size_t run = WidenAscii(in + i, n - i, out + o);
    i += run;
    o += run;
    if (i == n) break;
    uint32_t cp = 0;
    const int length = Utf8Sequence(in + i, n - i, cp, d.reason);
    if (length == 0) {
      d.ok = false;
      break;
    }
    if (cp < 0x10000) {
      out[o++] = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    i += static_cast<size_t>(length);
  }
  d.text.resize(o);
}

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
    case ByteForm::Utf8:
      DecodeUtf8(bytes, d);
      break;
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

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return r;
}

enum class NameFamily { Unknown, Utf8, Utf16, Utf16BE, Windows1252, Latin1, Ascii };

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
// The parser, over decoded text

int LineAt(std::u16string_view text, size_t pos) {
  int line = 1;
  for (size_t i = 0; i < pos && i < text.size(); ++i) {
    // LF, CR LF and a lone CR each end a line.
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
      ++line;
    }
  }
  return line;
}

bool IsXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The element-name rule's characters as a table, looked up per unit.
const std::array<bool, 128>& NameChars() {
  static const std::array<bool, 128> table = [] {
    std::array<bool, 128> t{};
    for (int c = 0; c < 128; ++c) t[c] = IsElementNameChar(static_cast<char>(c));
    return t;
  }();
  return table;
}

bool IsNameUnit(char16_t c) { return c < 0x80 && NameChars()[c]; }

// Where the first of `a` and `b` lies in s from `from` on; s.size() if
// neither does. Content is mostly long runs of text between them: eight
// units at a time where the processor compares that many at once.
size_t FindEither(std::u16string_view s, size_t from, char16_t a, char16_t b) {
  const char16_t* p = s.data() + from;
  const char16_t* end = s.data() + s.size();
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(static_cast<short>(a));
  const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
  for (; end - p >= 8; p += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, va), _mm_cmpeq_epi16(units, vb)));
    if (hits != 0) return static_cast<size_t>(p - s.data()) + __builtin_ctz(hits) / 2;
  }
#endif
  while (p != end && *p != a && *p != b) ++p;
  return static_cast<size_t>(p - s.data());
}

std::u16string_view TrimXmlSpace(std::u16string_view s) {
  while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string Printable(std::u16string_view s) {
  std::string r;
  for (char16_t c : s) r += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return r;
}

// Finds a repeated attribute name as the attributes are read: among the
// first few by looking at each, beyond them through a table of their
// positions, so that an element with a great many attributes takes no
// longer than their text.
class AttributeNames {
 public:
  // Whether `name` is among `read`; if not, it is taken to be the next one.
  bool Repeated(const std::vector<XmlAttribute>& read, const std::string& name) {
    if (read.size() < kLinear) {
      for (const XmlAttribute& a : read)
        if (a.name == name) return true;
      return false;
    }
    if (slots_.empty()) {
      slots_.assign(4 * kLinear, 0);
      for (size_t i = 0; i < read.size(); ++i) Place(read, i);
    }
    if (2 * (read.size() + 1) > slots_.size()) Grow(read);
    for (size_t at = Hash(name) & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == 0) {
        slots_[at] = static_cast<uint32_t>(read.size() + 1);
        return false;
      }
      if (read[slots_[at] - 1].name == name) return true;
    }
  }

 private:
  static constexpr size_t kLinear = 8;

  static size_t Hash(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  void Place(const std::vector<XmlAttribute>& read, size_t index) {
    size_t at = Hash(read[index].name) & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = static_cast<uint32_t>(index + 1);
  }
  void Grow(const std::vector<XmlAttribute>& read) {
    slots_.assign(slots_.size() * 2, 0);
    for (size_t i = 0; i < read.size(); ++i) Place(read, i);
  }

  std::vector<uint32_t> slots_;  // a position in `read` plus one; 0: free
};

class Parser {
 public:
  explicit Parser(std::u16string_view text) : s_(text) {}

  size_t errorPos() const { return errorPos_; }
  const std::string& reason() const { return reason_; }

  // Only the declaration, for finding the encoding before decoding the rest.
  bool ParseLeadingDeclaration(std::optional<std::string>& encoding) {
    if (!AtDeclaration()) return true;
    return ParseDeclaration(encoding);
  }

  bool ParseDocument(XmlElement& root, std::optional<std::string>& encoding) {
    if (AtDeclaration() && !ParseDeclaration(encoding)) return false;
    bool sawDoctype = false;
    if (!ParseMisc(true, sawDoctype)) return false;
    if (AtEnd()) return Fail("the file holds no root element");
    if (!StartsWith(u"<")) return Fail("text before the root element");
    if (!ParseElement(root, 1)) return false;
    if (!ParseMisc(false, sawDoctype)) return false;
    if (!AtEnd()) return Fail("content after the root element");
    return true;
  }

 private:
  bool Fail(std::string reason) {
    reason_ = std::move(reason);
    errorPos_ = p_;
    return false;
  }
  bool AtEnd() const { return p_ >= s_.size(); }
  bool StartsWith(std::u16string_view what) const { return s_.substr(p_).starts_with(what); }
  void SkipSpace() {
    while (!AtEnd() && IsXmlSpace(s_[p_])) ++p_;
  }

  bool AtDeclaration() const {
    return StartsWith(u"<?xml") && p_ + 5 < s_.size() &&
           (IsXmlSpace(s_[p_ + 5]) || s_[p_ + 5] == u'?');
  }

  bool ParseName(std::string& out, const char* what) {
    const size_t start = p_;
    while (!AtEnd() && IsNameUnit(s_[p_])) ++p_;
    if (p_ == start) {
      return Fail(AtEnd() ? std::string("the file ends where ") + what + " was expected"
                          : std::string("a character that cannot start ") + what);
    }
    out.assign(s_.begin() + start, s_.begin() + p_);
    return true;
  }

  bool ParseQuoted(std::u16string& out, bool references) {
    if (AtEnd() || (s_[p_] != u'"' && s_[p_] != u'\'')) return Fail("a quoted value was expected");
    const char16_t quote = s_[p_++];
    while (true) {
      if (AtEnd()) return Fail("a quoted value is not closed");
      const char16_t c = s_[p_];
      if (c == quote) {
        ++p_;
        return true;
      }
      if (c == u'<') return Fail("\"<\" inside a quoted value");
      if (c == u'&' && references) {
        if (!ParseReference(out)) return false;
        continue;
      }
      // Up to the next unit that needs a look: the quote, "<" or "&".
      size_t end = p_ + 1;
      while (end < s_.size() && s_[end] != quote && s_[end] != u'<' && s_[end] != u'&') ++end;
      out.append(s_.substr(p_, end - p_));
      p_ = end;
    }
  }

  bool ParseDeclaration(std::optional<std::string>& encoding) {
    p_ += 5;  // "<?xml"
    bool haveVersion = false;
    bool haveStandalone = false;
    while (true) {
      const size_t before = p_;
      SkipSpace();
      if (StartsWith(u"?>")) {
        p_ += 2;
        break;
      }
      if (p_ == before) return Fail("the XML declaration is not closed by \"?>\"");
      std::string name;
      if (!ParseName(name, "a declaration attribute")) return false;
      SkipSpace();
      if (!StartsWith(u"=")) return Fail("\"=\" expected after \"" + name + "\"");
      ++p_;
      SkipSpace();
      const size_t valueAt = p_;
      std::u16string value;
      if (!ParseQuoted(value, false)) return false;
      if (name == "version" && !haveVersion && !encoding && !haveStandalone) {
        haveVersion = true;
        if (value.empty()) return Fail("the XML version is empty");
        for (char16_t c : value) {
          if (!(c == u'.' || (c >= u'0' && c <= u'9'))) {
            p_ = valueAt;
            return Fail("the XML version \"" + Printable(value) + "\" is not a number");
          }
        }
      } else if (name == "encoding" && haveVersion && !encoding && !haveStandalone) {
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
        encoding = Printable(value);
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

  bool SkipPast(std::u16string_view end, const char* what) {
    const size_t found = s_.find(end, p_);
    if (found == std::u16string_view::npos) {
      return Fail(std::string(what) + " is not closed");
    }
    p_ = found + end.size();
    return true;
  }

  bool ParseProcessingInstruction() {
    p_ += 2;  // "<?"
    const size_t start = p_;
    while (!AtEnd() && !IsXmlSpace(s_[p_]) && !StartsWith(u"?>")) ++p_;
    const std::u16string_view target = s_.substr(start, p_ - start);
    if (target.empty()) return Fail("a processing instruction without a target");
    if (target.size() == 3 && (target[0] | 0x20) == u'x' && (target[1] | 0x20) == u'm' &&
        (target[2] | 0x20) == u'l') {
      p_ = start - 2;
      return Fail("the XML declaration is allowed only at the very start");
    }
    return SkipPast(u"?>", "a processing instruction");
  }

  // Skipped as a whole: the internal subset is never read, so no entity it
  // declares is ever expanded.
  bool SkipDoctype() {
    p_ += 9;  // "<!DOCTYPE"
    int depth = 0;
    while (!AtEnd()) {
      const char16_t c = s_[p_];
      if (c == u'"' || c == u'\'') {
        const size_t close = s_.find(c, p_ + 1);
        if (close == std::u16string_view::npos) break;
        p_ = close + 1;
      } else if (depth > 0 && StartsWith(u"<!--")) {
        if (!SkipPast(u"-->", "a comment")) return false;
      } else if (c == u'[') {
        ++depth;
        ++p_;
      } else if (c == u']') {
        if (depth > 0) --depth;
        ++p_;
      } else if (c == u'>' && depth == 0) {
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
      if (StartsWith(u"<!--")) {
        if (!SkipPast(u"-->", "a comment")) return false;
      } else if (StartsWith(u"<?")) {
        if (!ParseProcessingInstruction()) return false;
      } else if (StartsWith(u"<!DOCTYPE")) {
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
    if (StartsWith(u"#")) {
      ++p_;
      const bool hex = StartsWith(u"x");
      if (hex) ++p_;
      uint32_t value = 0;
      size_t digits = 0;
      while (!AtEnd()) {
        const char16_t c = s_[p_];
        uint32_t digit;
        if (c >= u'0' && c <= u'9') {
          digit = c - u'0';
        } else if (hex && (c | 0x20) >= u'a' && (c | 0x20) <= u'f') {
          digit = (c | 0x20) - u'a' + 10;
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
      if (digits == 0 || !StartsWith(u";")) {
        p_ = start;
        return Fail("a malformed character reference");
      }
      ++p_;
      AppendCodePoint(out, value);
      return true;
    }
    const size_t nameStart = p_;
    while (!AtEnd() && p_ - nameStart < 32 && IsNameUnit(s_[p_])) ++p_;
    const std::u16string_view name = s_.substr(nameStart, p_ - nameStart);
    if (name.empty() || !StartsWith(u";")) {
      p_ = start;
      return Fail("\"&\" that does not start a reference");
    }
    ++p_;
    static constexpr std::array<std::pair<std::u16string_view, char16_t>, 5> kEntities{
        {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}}};
    for (const auto& [entity, c] : kEntities) {
      if (name == entity) {
        out += c;
        return true;
      }
    }
    p_ = start;
    return Fail("the entity \"&" + Printable(name) + ";\" is not defined");
  }

  bool ParseElement(XmlElement& element, int depth) {
    if (depth > kMaxXmlDepth) return Fail("elements are nested too deeply");
    ++p_;  // "<"
    if (!ParseName(element.name, "an element name")) return false;
    bool selfClosing = false;
    if (!ParseAttributes(element, selfClosing)) return false;
    return selfClosing || ParseContent(element, depth);
  }

  // Up to and with the start tag's ">" or "/>".
  bool ParseAttributes(XmlElement& element, bool& selfClosing) {
    AttributeNames seen;
    while (true) {
      const size_t before = p_;
      SkipSpace();
      if (StartsWith(u"/>")) {
        p_ += 2;
        selfClosing = true;
        return true;
      }
      if (StartsWith(u">")) {
        ++p_;
        return true;
      }
      if (AtEnd()) return Fail("the start tag of <" + element.name + "> is not closed");
      if (p_ == before)
        return Fail("white space expected in the start tag of <" + element.name + ">");
      XmlAttribute attribute;
      if (!ParseName(attribute.name, "an attribute name")) return false;
      if (seen.Repeated(element.attributes, attribute.name))
        return Fail("the attribute \"" + attribute.name + "\" is repeated");
      SkipSpace();
      if (!StartsWith(u"=")) return Fail("\"=\" expected after \"" + attribute.name + "\"");
      ++p_;
      SkipSpace();
      if (!ParseQuoted(attribute.value, true)) return false;
      element.attributes.push_back(std::move(attribute));
    }
  }

  // The text pieces of an element's content. Only a child element ends a
  // piece, so an element without children has one, kept as it stands; with
  // children, each piece's indentation is dropped.
  struct ContentText {
    std::u16string trimmed;
    std::u16string piece;
    void EndPiece() {
      trimmed += TrimXmlSpace(piece);
      piece.clear();
    }
  };

  // From after the start tag up to and with the end tag.
  bool ParseContent(XmlElement& element, int depth) {
    ContentText text;
    while (true) {
      if (AtEnd()) return Fail("<" + element.name + "> is not closed");
      const char16_t c = s_[p_];
      if (c == u'&') {
        if (!ParseReference(text.piece)) return false;
      } else if (c != u'<') {
        const size_t end = FindEither(s_, p_ + 1, u'<', u'&');
        text.piece.append(s_.substr(p_, end - p_));
        p_ = end;
      } else if (StartsWith(u"</")) {
        if (!ParseEndTag(element)) return false;
        if (element.children.empty()) {
          element.text = std::move(text.piece);
        } else {
          text.EndPiece();
          element.text = std::move(text.trimmed);
        }
        return true;
      } else if (!ParseMarkupInContent(element, depth, text)) {
        return false;
      }
    }
  }

  bool ParseEndTag(const XmlElement& element) {
    p_ += 2;  // "</"
    const size_t nameAt = p_;
    const std::string& expected = element.name;
    // The usual case, the same name, needs no copy of it.
    const bool same =
        s_.size() - p_ > expected.size() &&
        std::equal(expected.begin(), expected.end(), s_.begin() + p_,
                   [](char a, char16_t b) { return static_cast<char16_t>(a) == b; }) &&
        !IsNameUnit(s_[p_ + expected.size()]);
    if (same) {
      p_ += expected.size();
    } else {
      std::string name;
      if (!ParseName(name, "an element name")) return false;
      if (name != element.name) {
        p_ = nameAt;
        return Fail("</" + name + "> where </" + element.name + "> was expected");
      }
    }
    SkipSpace();
    if (!StartsWith(u">")) return Fail("the end tag of <" + element.name + "> is not closed");
    ++p_;
    return true;
  }

  // A "<" inside content that is not an end tag.
  bool ParseMarkupInContent(XmlElement& element, int depth, ContentText& text) {
    if (StartsWith(u"<!--")) return SkipPast(u"-->", "a comment");
    if (StartsWith(u"<![CDATA[")) {
      const size_t start = p_ + 9;
      if (!SkipPast(u"]]>", "a CDATA section")) return false;
      text.piece.append(s_.substr(start, p_ - 3 - start));
      return true;
    }
    if (StartsWith(u"<?")) return ParseProcessingInstruction();
    if (StartsWith(u"<!")) return Fail("unexpected \"<!\" inside <" + element.name + ">");
    text.EndPiece();
    XmlElement& child = element.children.emplace_back();
    return ParseElement(child, depth + 1);
  }

  std::u16string_view s_;
  size_t p_ = 0;
  size_t errorPos_ = 0;
  std::string reason_;
};

XmlParseResult Failure(std::u16string_view text, size_t pos, std::string reason) {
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
  Parser parser(headText.text);
  if (!parser.ParseLeadingDeclaration(result.declared)) {
    return Failure(headText.text, parser.errorPos(), parser.reason());
  }
  if (!result.declared) {
    if (ebcdic) return Failure(headText.text, 0, "the EBCDIC file declares no encoding");
    return std::nullopt;
  }
  const std::string& declared = *result.declared;
  switch (FamilyOf(declared)) {
    case NameFamily::Utf16:
    case NameFamily::Utf16BE:
      return Failure(headText.text, 0, "the file declares " + declared + " but is not UTF-16");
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
        return Failure(headText.text, 0, "the encoding \"" + declared + "\" is not supported");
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

  Decoded decoded = Decode(body, head.form, codePageName);
  if (!decoded.ok) return Failure(decoded.text, decoded.text.size(), decoded.reason);
  SettingsDocument document;
  document.root = XmlElement();
  std::optional<std::string> declared;
  Parser parser(decoded.text);
  if (!parser.ParseDocument(document.root, declared)) {
    return Failure(decoded.text, parser.errorPos(), parser.reason());
  }
  if (head.codePage && declared != head.declared) {
    return Failure(decoded.text, 0, "the declaration reads differently in its own encoding");
  }
  document.encoding = EncodingToWriteBack(declared, head.form, head.codePage);

  XmlParseResult result;
  result.document = std::move(document);
  return result;
}

// ---------------------------------------------------------------------------
// Writer

std::string EscapeXmlText(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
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
  for (const XmlAttribute& attribute : element.attributes) {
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
      return "\xEF\xBB\xBF" + text;
    case FileEncodingForm::Utf16LE: {
      std::string wide = "\xFF\xFE";
      wide.reserve(2 + 2 * text.size());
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
