/*
 * Drives clipboard reads as a state machine moved on by the reader's callbacks and the clock's
 * single timer. A request passes through StartSpaced and StartAccess to StartAttempt, which starts
 * a read and then sets its deadline. Answers, progress and timeouts carry their attempt number and
 * count only while that attempt is current. Failures go through AttemptFailed to another attempt
 * or to End, which runs the hooks and starts the coalesced access. The direct reader answers
 * inside Start, so a whole access can run within one Request.
 */
#include "core/ClipboardRetry.h"

#include <utility>

namespace vellumor {

ClipboardPickUp::ClipboardPickUp(ClipboardReader& reader, Clock& clock, Hooks hooks, int spacingMs)
    : reader_(reader), clock_(clock), hooks_(std::move(hooks)), spacing_(spacingMs) {}

ClipboardPickUp::~ClipboardPickUp() {
  // Set only while End is running hooks: the flag lives on End's stack and tells it to touch no
  // member afterwards.
  if (alive_) *alive_ = false;
  if (state_ == State::Reading) reader_.Cancel();
  clock_.Stop();
  Transferring(false);
}

void ClipboardPickUp::Transferring(bool on) {
  if (transferring_ == on) return;
  transferring_ = on;
  if (hooks_.transferring) hooks_.transferring(on);
}

void ClipboardPickUp::Request(std::function<void()> then) {
  if (then) then_.push_back(std::move(then));
  if (state_ != State::Idle) {
    dirty_ = true;
    return;
  }
  StartSpaced();
}

void ClipboardPickUp::StartSpaced() {
  if (started_ && spacing_ > 0) {
    // With a spacing of 250, a last start at 1000 and now 1100, the access waits 150 ms.
    const std::int64_t rest = accessStart_ + spacing_ - clock_.NowMs();
    if (rest > 0) {
      state_ = State::Spacing;
      clock_.After(static_cast<int>(rest), [this] { StartAccess(); });
      return;
    }
  }
  StartAccess();
}

void ClipboardPickUp::StartAccess() {
  // Whatever was asked for until now, this access reads.
  dirty_ = false;
  failed_ = 0;
  started_ = true;
  accessStart_ = clock_.NowMs();
  if (hooks_.started) hooks_.started();
  StartAttempt();
}

int ClipboardPickUp::AttemptTime() const { return (failed_ + 1) * ClipboardRetryPauseStep; }

void ClipboardPickUp::StartAttempt() {
  state_ = State::Reading;
  attemptStart_ = clock_.NowMs();
  const std::uint64_t attempt = ++attempt_;
  ++reads_;
  reader_.Start([this, attempt](ClipboardRead read) { Answered(attempt, std::move(read)); },
                [this, attempt] { Progressed(attempt); });
  // A reader that answered from inside Start has moved us on already.
  if (state_ == State::Reading && attempt_ == attempt)
    clock_.After(AttemptTime(), [this, attempt] { TimedOut(attempt); });
}

void ClipboardPickUp::Answered(std::uint64_t attempt, ClipboardRead read) {
  if (state_ != State::Reading || attempt != attempt_) return;
  clock_.Stop();
  if (read.outcome == ClipboardRead::Outcome::Failed) {
    AttemptFailed();
    return;
  }
  if (read.outcome == ClipboardRead::Outcome::TooLarge) {
    End(false, nullptr);
    return;
  }
  End(true, &read);
}

void ClipboardPickUp::Progressed(std::uint64_t attempt) {
  if (state_ != State::Reading || attempt != attempt_) return;
  // The wait after a failure is then measured from the last part received, not from the start of
  // the read.
  attemptStart_ = clock_.NowMs();
  clock_.After(AttemptTime(), [this, attempt] { TimedOut(attempt); });
  Transferring(true);
}

void ClipboardPickUp::TimedOut(std::uint64_t attempt) {
  if (state_ != State::Reading || attempt != attempt_) return;
  // All of it is in and the answer is being made: it has no deadline.
  if (reader_.Arrived()) return;
  reader_.Cancel();
  // The number moves on so that a late callback of the dropped read no longer matches.
  ++attempt_;
  AttemptFailed();
}

void ClipboardPickUp::AttemptFailed() {
  ++failed_;
  if (failed_ >= ClipboardMaxAttempts) {
    End(false, nullptr);
    return;
  }
  state_ = State::Waiting;
  const std::int64_t spent = clock_.NowMs() - attemptStart_;
  // A second attempt failing after 10 ms waits 500 - 10 = 490 ms; one that timed out has used up
  // its 500 and is followed at once.
  const std::int64_t rest = static_cast<std::int64_t>(failed_) * ClipboardRetryPauseStep - spent;
  if (rest > 0)
    clock_.After(static_cast<int>(rest), [this] { StartAttempt(); });
  else
    StartAttempt();
}

void ClipboardPickUp::End(bool ok, ClipboardRead* read) {
  // Requests that come while the text goes in, or while the error is shown,
  // are coalesced like those that came during the read.
  state_ = State::Ending;
  Transferring(false);
  // Taken out first, so callbacks added by a hook wait for the next access; after a failure these
  // are dropped uncalled.
  std::vector<std::function<void()>> then = std::move(then_);
  then_.clear();
  bool alive = true;
  alive_ = &alive;
  // A hook that throws still leaves the pick-up ready for the next request.
  struct Restore {
    bool& alive;
    ClipboardPickUp* self;
    bool armed = true;
    ~Restore() {
      if (!armed || !alive) return;
      self->alive_ = nullptr;
      self->state_ = State::Idle;
    }
  } restore{alive, this};
  if (!ok) {
    if (hooks_.failed) hooks_.failed();
  } else {
    if (read->outcome == ClipboardRead::Outcome::Text && hooks_.take)
      hooks_.take(std::move(read->text));
    for (auto& fn : then) {
      if (!alive) break;
      if (fn) fn();
    }
  }
  // Disarmed before StartSpaced below, whose new state the guard would otherwise reset to Idle on
  // return.
  restore.armed = false;
  if (!alive) return;
  alive_ = nullptr;
  state_ = State::Idle;
  if (dirty_) {
    dirty_ = false;
    StartSpaced();
  }
}

void DirectClipboardReader::Start(Done done, Progress) {
  ClipboardRead read;
  try {
    if (clipboard_.hasText()) {
      read.text = clipboard_.readText();
      read.outcome = ClipboardRead::Outcome::Text;
    } else {
      read.outcome = ClipboardRead::Outcome::NoText;
    }
  } catch (...) {
    read = ClipboardRead{};
  }
  // Called outside the try, so that an exception from the callback is not taken for a failed read
  // and answered twice.
  done(std::move(read));
}

}  // namespace vellumor
