#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumor {

// Raised by a clipboard access that could not get at the clipboard.
class ClipboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The clipboard operations the program uses, plain text only. Text passed in
// and out holds CR LF line breaks, as the editor does; an implementation
// converts to and from the platform's own convention at its boundary.
class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;
  // Presence test: true when any text form is on the clipboard, an empty text
  // included. Never fails.
  virtual bool hasText() = 0;
  // The clipboard's text up to its first zero code unit, line breaks as CR LF;
  // empty when no text form can be had. May throw (ClipboardError or
  // anything else); the retry scheme catches whatever it is.
  virtual std::u16string readText() = 0;
  // Puts text on the clipboard. May throw.
  virtual void writeText(std::u16string_view text) = 0;
  // True when the clipboard's current content was put there by this program.
  virtual bool ownsClipboard() = 0;
  // True while writeText is running. A platform may report the change of our
  // own write from inside the write, before ownership is settled.
  virtual bool writing() const { return false; }
};

}  // namespace vellumor
