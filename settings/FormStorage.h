#pragma once

// Reading and writing named values of one form in the settings document:
// the value V of the form Form1 lives at Configuration / Form1 / V.
//
//   FormStorage storage(file.Document(), "Form1", file.ReadOnly());
//   int n = storage.ReadInteger("ExclusionCount", -1);
//   storage.WriteString("Item0", u"apple");
//
// Names go through SanitizeElementName, so "MinMaxPos(1920x1080)" addresses
// the element MinMaxPos_1920x1080_, and a name with white space raises
// SettingsError. Reads never change the document. A write appends the
// element (and the form's element) when missing and changes the first one of
// that name in place otherwise; writes are skipped for a read-only file.
//
// Keep one FormStorage for the run: it indexes the form's elements so that a
// list of 100 000 items loads in linear time. It holds a reference to the
// document, which must outlive it.

#include <string>
#include <string_view>
#include <unordered_map>

#include "settings/SettingsDocument.h"

namespace vellumor {

inline constexpr std::string_view kMainFormName = "Form1";

class FormStorage {
 public:
  explicit FormStorage(SettingsDocument& document, std::string_view formName = kMainFormName,
                       bool readOnly = false);

  bool ReadOnly() const { return readOnly_; }

  // True when the element exists (an empty element exists too).
  bool ValueExists(std::string_view name) const;

  // The default when the element is absent; -1 when its text is not an integer.
  int ReadInteger(std::string_view name, int defaultValue) const;
  // The default when absent; otherwise the text, which may be empty.
  std::u16string ReadString(std::string_view name, std::u16string_view defaultValue) const;
  // The default when absent; otherwise ParseBooleanValue of the text.
  bool ReadBoolean(std::string_view name, bool defaultValue) const;

  void WriteInteger(std::string_view name, int value);
  void WriteString(std::string_view name, std::u16string_view value);
  void WriteBoolean(std::string_view name, bool value);  // "TRUE" / "FALSE"

 private:
  const XmlElement* Find(std::string_view name) const;
  XmlElement& FindOrAppend(std::string_view name);
  const XmlElement* Form() const;
  // element: a name already sanitized.
  const XmlElement* FindIn(const XmlElement& form, const std::string& element) const;
  void Reindex(const XmlElement& form) const;

  SettingsDocument& document_;
  std::string formName_;
  bool readOnly_;

  // First child of each name in the form's element; rebuilt whenever the
  // element or its children's storage is not the one indexed.
  mutable std::unordered_map<std::string, size_t> index_;
  mutable const XmlElement* indexedForm_ = nullptr;
  mutable const XmlElement* indexedData_ = nullptr;
  mutable size_t indexedSize_ = 0;
};

}  // namespace vellumor
