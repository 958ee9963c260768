#include "platform/session/SignalBridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

#include "platform/window/ErrorBox.h"

namespace vellumor {
namespace {

// Written by the handler, read by the event loop.
std::atomic<int> g_writeFd{-1};
// Set by the first signal taken (or by SetEnding); any signal after it ends
// the process.
std::atomic<bool> g_ending{false};

// How many EndingHeld live, and the signal that waits for the last of them.
std::atomic<int> g_holds{0};
std::atomic<int> g_waiting{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

// The signal's default action: from the handler, once it has returned and
// the signal is no longer blocked; elsewhere, at once. Async-signal-safe.
void EndAtOnce(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

// Only async-signal-safe calls in here.
void OnSignal(int signal) {
  if (g_ending.exchange(true)) {
    if (g_holds.load() > 0) {
      g_waiting.store(signal);
      // Looked at again after the note: a hold that went in between has
      // not seen it, so the end is ours to do.
      if (g_holds.load() > 0) return;
    }
    EndAtOnce(signal);
    return;
  }
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  const int fd = g_writeFd.load();
  if (fd >= 0) {
    // The pipe holds this one byte at most; nothing to do if it cannot.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Without the pipe the signals keep their defaults: the program still
    // ends on them, as it did before.
    return;
  }
  readFd_ = fds[0];
  g_writeFd.store(fds[1]);
  g_ending.store(false);
  notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Guarded([this] { Drain(); }); });

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on; the event loop learns of the signal
  // from the pipe.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    // While one of them is being handled, the others wait.
    sigaddset(&action.sa_mask, kSignals[i]);
  }
  for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

SignalBridge::~SignalBridge() {
  if (readFd_ < 0) return;
  for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  const int writeFd = g_writeFd.exchange(-1);
  if (writeFd >= 0) ::close(writeFd);
  delete notifier_;
  ::close(readFd_);
}

void SignalBridge::SetEnding() { g_ending.store(true); }

EndingHeld::EndingHeld() { g_holds.fetch_add(1); }

EndingHeld::~EndingHeld() {
  if (g_holds.fetch_sub(1) != 1) return;
  if (const int signal = g_waiting.exchange(0)) EndAtOnce(signal);
}

void SignalBridge::Drain() {
  unsigned char byte = 0;
  while (true) {
    const ssize_t got = ::read(readFd_, &byte, 1);
    if (got == 1) {
      emit endRequested(byte);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
}

}  // namespace vellumor
