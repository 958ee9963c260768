#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ClipboardAccess.h"
#include "core/Clock.h"

// The clipboard's retry scheme: how often and how long the program tries to
// get at a clipboard that another program holds, for a copy and for the
// pick-up. A rule of the program's own, the same on every desktop.

namespace vellumor {

constexpr int ClipboardMaxAttempts = 6;
constexpr int ClipboardRetryPauseStep = 250;  // milliseconds
// The least time from the start of one pick-up to the start of the next when
// the clipboard keeps changing (milliseconds).
constexpr int ClipboardPickUpSpacing = 250;
inline constexpr const char* kCannotSetClipboard = "Cannot set clipboard";

// One clipboard access: runs attempt until it completes. Each failure (any
// exception) is dropped and followed by a wait of failures x 250 ms; the
// sixth failure raises std::runtime_error("Cannot set clipboard") instead, so
// the waits are 250, 500, 750, 1000, 1250 ms. Every call keeps its own count,
// also when accesses nest (a copy run from inside a pick-up's attempt).
template <class Attempt>
void WithClipboardRetry(Clock& clock, Attempt&& attempt) {
  int failed = 0;
  bool done = false;
  while (!done) {
    try {
      attempt();
      done = true;
    } catch (...) {
      ++failed;
      if (failed >= ClipboardMaxAttempts) throw std::runtime_error(kCannotSetClipboard);
      clock.Sleep(failed * ClipboardRetryPauseStep);
    }
  }
}

// Picks up the clipboard's text under the retry scheme without holding up
// the caller's thread while the clipboard's owner takes its time.
//
// An access makes at most ClipboardMaxAttempts attempts. Attempt n may take
// n x ClipboardRetryPauseStep ms for its answer (250, 500, ... 1500 ms); a
// read with no answer by then is a failed attempt and is dropped, and so is
// a read that reports failure. The next attempt starts n x 250 ms after the
// start of the failed one, which are the scheme's waits when reads fail at
// once. Each part of a long transfer that comes in counts as an answer and
// gives the attempt its time afresh, so a large text is never cut off while
// it keeps coming, and a transfer that stops is. Once the reader has all of
// the bytes, the attempt has no more deadline: the time spent making text of
// them is not the owner's, and dropping a whole transfer would only fetch it
// again. The sixth failure ends the access with failed(), and so does a text
// too large for the reader, at once: another attempt would bring it again.
//
// Only one access runs at a time. A request that comes while one runs only
// notes that the clipboard has changed again; when the access ends, one more
// access takes the newest text. However many changes come meanwhile, they
// cost one read. With a spacing, an access starts no sooner than spacing ms
// after the start of the one before; requests that come before then wait for
// it together, so that an owner changing the clipboard without pause costs
// at most one access per spacing.
class ClipboardPickUp {
 public:
  struct Hooks {
    // The text read, to go into the editor. May run a nested event loop.
    std::function<void(std::u16string text)> take;
    // The sixth failure of an access.
    std::function<void()> failed;
    // An access begins (optional): what the clipboard held before this is
    // what the access reads.
    std::function<void()> started = {};
    // A long transfer is under way (true, at its first progress report) and
    // over (false, when its access ends, whatever the outcome): the user
    // waits for it (optional).
    std::function<void(bool)> transferring = {};
  };

  ClipboardPickUp(ClipboardReader& reader, Clock& clock, Hooks hooks, int spacingMs = 0);
  ~ClipboardPickUp();
  ClipboardPickUp(const ClipboardPickUp&) = delete;
  ClipboardPickUp& operator=(const ClipboardPickUp&) = delete;

  // Picks the clipboard up, or notes a change when an access is under way.
  // then, if given, runs when the access that serves this request has ended
  // without failing (the text taken or no text there); not after a failure.
  void Request(std::function<void()> then = {});
  // True from a request until its access (and any coalesced one) has ended.
  bool Busy() const { return state_ != State::Idle; }
  // Reads started since construction, every attempt counted.
  int Reads() const { return reads_; }

 private:
  enum class State { Idle, Spacing, Reading, Waiting, Ending };

  void StartAccess();
  void StartSpaced();
  void StartAttempt();
  void Answered(std::uint64_t attempt, ClipboardRead read);
  void Progressed(std::uint64_t attempt);
  void Transferring(bool on);
  void TimedOut(std::uint64_t attempt);
  void AttemptFailed();
  void End(bool ok, ClipboardRead* read);
  int AttemptTime() const;

  ClipboardReader& reader_;
  Clock& clock_;
  Hooks hooks_;
  int spacing_;
  bool started_ = false;
  std::int64_t accessStart_ = 0;
  State state_ = State::Idle;
  int failed_ = 0;
  std::int64_t attemptStart_ = 0;
  std::uint64_t attempt_ = 0;  // identifies the read under way
  bool dirty_ = false;
  int reads_ = 0;
  std::vector<std::function<void()>> then_;
  bool transferring_ = false;
  // Cleared by the destructor, so that a hook that destroys us is noticed.
  bool* alive_ = nullptr;
};

// Reads through a ClipboardAccess, answering from inside Start: the presence
// test, then the text. Whatever the access throws is a failed read. For
// platforms whose clipboard is only reached through Qt, and for tests that
// stand in a clipboard of their own.
class DirectClipboardReader : public ClipboardReader {
 public:
  explicit DirectClipboardReader(ClipboardAccess& clipboard) : clipboard_(clipboard) {}
  void Start(Done done, Progress progress) override;
  void Cancel() override {}

 private:
  ClipboardAccess& clipboard_;
};

}  // namespace vellumor
