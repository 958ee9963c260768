#pragma once

#include <functional>
#include <string>

namespace vellumor {

// What one read of the clipboard's text came to.
struct ClipboardRead {
  enum class Outcome {
    Text,    // text holds the clipboard's text, line breaks as CR LF
    NoText,  // nothing on the clipboard can be had as text
    Failed,  // the clipboard could not be read this time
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
};

}  // namespace vellumor
