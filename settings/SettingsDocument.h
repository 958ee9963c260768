#pragma once

// The in-memory settings document: a small XML element tree with the value
// formats and the element-name rule of the settings store. Plain C++, no Qt,
// so the reader, the writer and the fuzz target share it.
//
//   <Configuration>          root, kRootNodeName
//     <Form1>                one element per form
//       <ExclusionCount>1</ExclusionCount>
//       <Item0>apple</Item0>
//
// Nothing here deletes an element: unknown elements, attributes and text stay
// where they were read and are written back as they were.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

// Raised for a value name that cannot become an element name.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kRootNodeName = "Configuration";

struct XmlAttribute {
  std::string name;
  std::u16string value;

  bool operator==(const XmlAttribute&) const = default;
};

// An element's attributes, kept together in one block: an element may hold
// a great many, and a string pair each would cost several times their text.
// Read through views that live as long as the list is not changed.
class XmlAttributeList {
 public:
  struct View {
    std::string_view name;
    std::u16string_view value;

    bool operator==(const View&) const = default;
    bool operator==(const XmlAttribute& other) const {
      return name == other.name && value == other.value;
    }
  };

  class const_iterator {
   public:
    using value_type = View;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const XmlAttributeList* list, size_t index) : list_(list), index_(index) {}
    View operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    const XmlAttributeList* list_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = View;

  XmlAttributeList() = default;
  XmlAttributeList(std::initializer_list<XmlAttribute> attributes);
  XmlAttributeList(const XmlAttributeList& other);
  XmlAttributeList(XmlAttributeList&&) noexcept;
  XmlAttributeList& operator=(const XmlAttributeList& other);
  XmlAttributeList& operator=(XmlAttributeList&&) noexcept;
  ~XmlAttributeList();

  size_t size() const;
  bool empty() const { return size() == 0; }
  View operator[](size_t index) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Room for that many attributes with that much text, so that appending
  // them allocates nothing more.
  void Reserve(size_t count, size_t nameBytes, size_t valueUnits);
  void Append(std::string_view name, std::u16string_view value);
  void push_back(const XmlAttribute& attribute) { Append(attribute.name, attribute.value); }

  bool operator==(const XmlAttributeList& other) const;
  bool operator==(const std::vector<XmlAttribute>& other) const;

 private:
  struct Block {
    std::string names;
    std::u16string values;
    // Per attribute, where its name ends in `names` and its value in `values`.
    std::vector<uint32_t> ends;

    bool operator==(const Block&) const = default;
  };
  Block& Own();
  std::unique_ptr<Block> block_;  // null while there are none
};

// One element. Names are ASCII (the reader accepts nothing else, so whatever
// was read can be written back). Text is UTF-16 code units, surrogates and
// control codes included. For an element with children, text holds its
// character data with the indentation around each piece trimmed away.
struct XmlElement {
  std::string name;
  XmlAttributeList attributes;
  std::u16string text;
  std::vector<XmlElement> children;

  XmlElement() = default;
  explicit XmlElement(std::string elementName) : name(std::move(elementName)) {}

  // First child of that exact name, or null.
  XmlElement* FindChild(std::string_view childName);
  const XmlElement* FindChild(std::string_view childName) const;
  // Appends a new empty child and returns it. May move the other children.
  XmlElement& AppendChild(std::string childName);

  bool operator==(const XmlElement&) const = default;
};

// How the document goes back to disk. Everything the writer produces is ASCII,
// so an 8-bit code page changes the declaration's name and, for one that puts
// ASCII elsewhere (EBCDIC), the bytes. A multi-byte code page is read but
// written back as UTF-8.
enum class FileEncodingForm {
  EightBit,  // no byte-order mark; the name is the code page's
  Utf8,      // UTF-8 byte-order mark
  Utf16LE,   // UTF-16 little-endian byte-order mark, two bytes a character
};

struct FileEncoding {
  FileEncodingForm form = FileEncodingForm::EightBit;
  std::string name = "windows-1252";  // as written in the declaration

  // A file we create ourselves: the Western 8-bit code page.
  static FileEncoding ForNewFile() { return {}; }
  bool operator==(const FileEncoding&) const = default;
};

struct SettingsDocument {
  XmlElement root{std::string(kRootNodeName)};
  // The encoding of the file the document was read from, else ForNewFile().
  FileEncoding encoding;

  bool operator==(const SettingsDocument&) const = default;
};

// The element-name rule: "-", ".", "0"-"9", ":", "A"-"Z", "a"-"z" and "_" are
// kept; every other character (one per UTF-8 sequence) becomes "_", so
// "MinMaxPos(1920x1080)" gives "MinMaxPos_1920x1080_". An empty name or one
// holding white space raises SettingsError.
std::string SanitizeElementName(std::string_view name);
bool IsElementNameChar(char c);

// Value formats.
// Decimal with an optional sign, within 32 bits; anything else reads -1.
int ParseIntegerValue(std::u16string_view text);
// The same rule, telling a stored "-1" from text that is not an integer.
std::optional<int> TryParseIntegerValue(std::u16string_view text);
std::u16string FormatIntegerValue(int value);
// "TRUE", "YES", "Y" true and "FALSE", "NO", "N" false in any letter case;
// any other number is true when it is not zero; all else false.
bool ParseBooleanValue(std::u16string_view text);
std::u16string FormatBooleanValue(bool value);  // "TRUE" / "FALSE"

// ASCII helpers for callers that build names and values.
std::u16string AsciiToUtf16(std::string_view ascii);

}  // namespace vellumor
