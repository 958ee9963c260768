#pragma once

#include <string>
#include <string_view>

namespace vellumor {

// The editor operations a conversion needs. The contract on change
// notifications is part of the interface: callers rely on exactly one
// notification after addLine and none from clear.
class TextEditor {
 public:
  virtual ~TextEditor() = default;

  // The whole content, lines joined by CR LF, no line break added at the end.
  virtual std::u16string text() const = 0;
  // Empties the content. Raises no change notification.
  virtual void clear() = 0;
  // Adds one line to the empty editor: the content becomes line + CR LF.
  // Raises exactly one change notification, after the content is in place.
  virtual void addLine(std::u16string_view line) = 0;
  // Replaces the content. Raises one change notification when the new text
  // differs from the current one, none when it is equal.
  virtual void setText(std::u16string_view text) = 0;
};

}  // namespace vellumor
