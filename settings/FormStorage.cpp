/*
 * Maps the value names of one form to child elements of the settings document and converts their
 * text. Reads and writes alike sanitize the name, look up the form's element afresh and find the
 * child through a cached index of positions, which const reads may rebuild. Integer and boolean
 * writes end in WriteString, where the read-only check sits.
 */
#include "settings/FormStorage.h"

namespace vellumor {

FormStorage::FormStorage(SettingsDocument& document, std::string_view formName, bool readOnly)
    : document_(document), formName_(SanitizeElementName(formName)), readOnly_(readOnly) {}

const XmlElement* FormStorage::Form() const { return document_.root.FindChild(formName_); }

void FormStorage::Reindex(const XmlElement& form) const {
  index_.clear();
  // try_emplace keeps the entry already there, so of several children with one name the first is
  // found, as with FindChild.
  for (size_t i = 0; i < form.children.size(); ++i) index_.try_emplace(form.children[i].name, i);
  indexedForm_ = &form;
  indexedData_ = form.children.data();
  indexedSize_ = form.children.size();
}

const XmlElement* FormStorage::FindIn(const XmlElement& form, const std::string& element) const {
  // The three tests notice another form element, a reallocated child list and a changed count. A
  // rename in place passes them and is caught by the name comparison below.
  if (&form != indexedForm_ || form.children.data() != indexedData_ ||
      form.children.size() != indexedSize_) {
    Reindex(form);
  }
  auto it = index_.find(element);
  if (it != index_.end() && form.children[it->second].name != element) {
    // Renamed behind our back: trust the document, not the index.
    Reindex(form);
    it = index_.find(element);
  }
  return it == index_.end() ? nullptr : &form.children[it->second];
}

const XmlElement* FormStorage::Find(std::string_view name) const {
  const std::string element = SanitizeElementName(name);
  const XmlElement* form = Form();
  return form == nullptr ? nullptr : FindIn(*form, element);
}

XmlElement& FormStorage::FindOrAppend(std::string_view name) {
  const std::string element = SanitizeElementName(name);
  XmlElement* form = document_.root.FindChild(formName_);
  if (form == nullptr) form = &document_.root.AppendChild(formName_);
  // The cast is sound because the element was reached through the non-const document_.
  if (const XmlElement* found = FindIn(*form, element)) return const_cast<XmlElement&>(*found);
  XmlElement& appended = form->AppendChild(element);
  // The append may have moved the children, but the index holds positions, which stay valid.
  // Noting the new address and size spares a full Reindex for each added element.
  index_.try_emplace(element, form->children.size() - 1);
  indexedData_ = form->children.data();
  indexedSize_ = form->children.size();
  return appended;
}

bool FormStorage::ValueExists(std::string_view name) const { return Find(name) != nullptr; }

int FormStorage::ReadInteger(std::string_view name, int defaultValue) const {
  const XmlElement* element = Find(name);
  return element == nullptr ? defaultValue : ParseIntegerValue(element->text);
}

std::u16string FormStorage::ReadString(std::string_view name,
                                       std::u16string_view defaultValue) const {
  const XmlElement* element = Find(name);
  return element == nullptr ? std::u16string(defaultValue) : element->text;
}

bool FormStorage::ReadBoolean(std::string_view name, bool defaultValue) const {
  const XmlElement* element = Find(name);
  return element == nullptr ? defaultValue : ParseBooleanValue(element->text);
}

void FormStorage::WriteInteger(std::string_view name, int value) {
  WriteString(name, FormatIntegerValue(value));
}

void FormStorage::WriteString(std::string_view name, std::u16string_view value) {
  if (readOnly_) {
    SanitizeElementName(name);  // a bad name is refused all the same
    return;
  }
  // The reference is used at once, before another append can move the element.
  FindOrAppend(name).text = value;
}

void FormStorage::WriteBoolean(std::string_view name, bool value) {
  WriteString(name, FormatBooleanValue(value));
}

}  // namespace vellumor
