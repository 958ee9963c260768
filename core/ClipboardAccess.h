#pragma once

#include <functional>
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

// What one read of the clipboard's text came to.
struct ClipboardRead {
  enum class Outcome {
    Text,    // text holds the clipboard's text, line breaks as CR LF
    NoText,  // nothing on the clipboard can be had as text
    Failed,  // the clipboard could not be read this time
    // The text is larger than the reader may hold; what had come is
    // dropped. Asking again would only bring the same text again.
    TooLarge,
  };
  Outcome outcome = Outcome::Failed;
  std::u16string text;
};

// One read of the clipboard's text at a time, which may take as long as the
// program owning the clipboard takes to answer. The answer comes through a
// callback so that the caller's thread can go on meanwhile.
class ClipboardReader {
 public:
  using Done = std::function<void(ClipboardRead)>;
  using Progress = std::function<void()>;

  virtual ~ClipboardReader() = default;
  // Starts a read, dropping any read still under way. done runs exactly once,
  // on the calling thread: from inside Start when the answer is at hand, else
  // later from that thread's event loop. progress runs (on the same thread)
  // each time part of a long transfer has come in. Neither runs after Cancel
  // or after the next Start.
  virtual void Start(Done done, Progress progress) = 0;
  // Drops the read under way, if any.
  virtual void Cancel() = 0;
  // True once every byte of the read under way has come in: its answer is
  // on the way, however long making text of those bytes takes, and waiting
  // for it costs no further transfer.
  virtual bool Arrived() const { return false; }
};

}  // namespace vellumor
