/*
 * Stores the attributes of an XML element in one shared block, searches an element's children, and
 * converts between stored text and names, integers and booleans. Append adds to two joined texts
 * and records where each piece ends, and operator[] cuts the views back out of those offsets, so
 * both depend on the same layout. The block is made on first use, which is why size and the
 * comparisons allow for a null one. The conversion functions keep no state; of these,
 * SanitizeElementName throws on input it refuses, while the two parsers fall back to a plain
 * result.
 */
#include "settings/SettingsDocument.h"

#include <array>
#include <cstdint>

namespace vellumor {

XmlAttributeList::XmlAttributeList(std::initializer_list<XmlAttribute> attributes) {
  for (const XmlAttribute& attribute : attributes) push_back(attribute);
}

XmlAttributeList::XmlAttributeList(const XmlAttributeList& other)
    : block_(other.block_ ? std::make_unique<Block>(*other.block_) : nullptr) {}

XmlAttributeList& XmlAttributeList::operator=(const XmlAttributeList& other) {
  // The copy is made before the old block is released, so a failed allocation leaves this list as
  // it was.
  if (this != &other) block_ = other.block_ ? std::make_unique<Block>(*other.block_) : nullptr;
  return *this;
}

XmlAttributeList::XmlAttributeList(XmlAttributeList&&) noexcept = default;
XmlAttributeList& XmlAttributeList::operator=(XmlAttributeList&&) noexcept = default;
XmlAttributeList::~XmlAttributeList() = default;

size_t XmlAttributeList::size() const { return block_ ? block_->ends.size() / 2 : 0; }

// Offsets come in pairs, name end then value end, and a piece starts where the previous
// attribute's ended. With a="1" and bc="23", names is "abc", values is "123" and ends is {1, 1, 3,
// 3}; index 1 starts at 1 in both and gives "bc" and "23". The index must be below size(), as a
// list without attributes may have no block to read.
XmlAttributeList::View XmlAttributeList::operator[](size_t index) const {
  const Block& b = *block_;
  const size_t nameStart = index == 0 ? 0 : b.ends[2 * index - 2];
  const size_t valueStart = index == 0 ? 0 : b.ends[2 * index - 1];
  return {std::string_view(b.names).substr(nameStart, b.ends[2 * index] - nameStart),
          std::u16string_view(b.values).substr(valueStart, b.ends[2 * index + 1] - valueStart)};
}

XmlAttributeList::Block& XmlAttributeList::Own() {
  if (!block_) block_ = std::make_unique<Block>();
  return *block_;
}

void XmlAttributeList::Reserve(size_t count, size_t nameBytes, size_t valueUnits) {
  // Leaves the block null for an element without attributes, so that it costs no allocation.
  if (count == 0) return;
  Block& b = Own();
  b.names.reserve(b.names.size() + nameBytes);
  b.values.reserve(b.values.size() + valueUnits);
  b.ends.reserve(b.ends.size() + 2 * count);
}

void XmlAttributeList::Append(std::string_view name, std::u16string_view value) {
  Block& b = Own();
  b.names += name;
  b.values += value;
  // The name's end goes in before the value's; size() and operator[] rely on that order and on two
  // entries per attribute.
  b.ends.push_back(static_cast<uint32_t>(b.names.size()));
  b.ends.push_back(static_cast<uint32_t>(b.values.size()));
}

bool XmlAttributeList::operator==(const XmlAttributeList& other) const {
  if (size() != other.size()) return false;
  // An emptied or reserved list may hold a block where the other has null, so two empty lists are
  // equal before either pointer is followed.
  return size() == 0 || *block_ == *other.block_;
}

bool XmlAttributeList::operator==(const std::vector<XmlAttribute>& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < other.size(); ++i) {
    if (!((*this)[i] == other[i])) return false;
  }
  return true;
}

XmlElement* XmlElement::FindChild(std::string_view childName) {
  for (XmlElement& child : children) {
    if (child.name == childName) return &child;
  }
  return nullptr;
}

const XmlElement* XmlElement::FindChild(std::string_view childName) const {
  for (const XmlElement& child : children) {
    if (child.name == childName) return &child;
  }
  return nullptr;
}

XmlElement& XmlElement::AppendChild(std::string childName) {
  return children.emplace_back(std::move(childName));
}

bool IsElementNameChar(char c) {
  return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == ':' || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

namespace {

bool IsWhiteSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// Only text is folded, so upper must already be in capitals.
bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (AsciiUpper(text[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::string SanitizeElementName(std::string_view name) {
  if (name.empty()) throw SettingsError("An empty name cannot be stored");
  std::string result;
  result.reserve(name.size());
  for (char c : name) {
    if (IsWhiteSpaceByte(c)) {
      throw SettingsError("The name \"" + std::string(name) + "\" contains white space");
    }
    if (IsElementNameChar(c)) {
      result += c;
    } else if (!IsUtf8Continuation(c)) {
      // The lead byte of a UTF-8 sequence becomes the "_" and its continuation bytes are dropped:
      // "é" is the bytes C3 A9, where C3 gives "_" and A9 gives nothing.
      result += '_';
    }
  }
  return result;
}

int ParseIntegerValue(std::u16string_view text) { return TryParseIntegerValue(text).value_or(-1); }

std::optional<int> TryParseIntegerValue(std::u16string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Empty text and a lone sign have no digits and are not integers.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    // One more than INT32_MAX is let through because the sign is applied later: "-2147483648"
    // needs it, while "2147483648" is refused by the range check after the loop. Stopping here
    // also keeps a long run of digits from overflowing value.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int>(value);
}

std::u16string FormatIntegerValue(int value) { return AsciiToUtf16(std::to_string(value)); }

bool ParseBooleanValue(std::u16string_view text) {
  static constexpr std::array<std::u16string_view, 3> kTrue{u"TRUE", u"YES", u"Y"};
  static constexpr std::array<std::u16string_view, 3> kFalse{u"FALSE", u"NO", u"N"};
  for (std::u16string_view word : kTrue) {
    if (EqualsIgnoringAsciiCase(text, word)) return true;
  }
  for (std::u16string_view word : kFalse) {
    if (EqualsIgnoringAsciiCase(text, word)) return false;
  }
  // A number of any size: sign, digits, optional fraction.
  size_t i = 0;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
  bool anyDigit = false;
  bool nonZero = false;
  bool seenPoint = false;
  // No value is computed, only whether a digit other than zero was seen, so length cannot overflow
  // anything. "-0.50" is true, "0.0" and "." are false, and "1.2.3" or "1e5" is false at the first
  // character that does not fit.
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      anyDigit = true;
      nonZero = nonZero || c != u'0';
    } else if (c == u'.' && !seenPoint) {
      seenPoint = true;
    } else {
      return false;
    }
  }
  return anyDigit && nonZero;
}

std::u16string FormatBooleanValue(bool value) { return value ? u"TRUE" : u"FALSE"; }

std::u16string AsciiToUtf16(std::string_view ascii) {
  std::u16string result;
  result.reserve(ascii.size());
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended where char is
  // signed: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (char c : ascii) result += static_cast<char16_t>(static_cast<unsigned char>(c));
  return result;
}

}  // namespace vellumor
