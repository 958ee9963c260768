#include "platform/windows/WinClipboardReader.h"

#include <windows.h>

#include <QMetaObject>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clipboard/ClipboardReadLimit.h"
#include "platform/editor/LineBreaks.h"

namespace vellumor {

// What the reader and its threads share; outlives the reader while a thread
// still waits for an owner.
struct WinClipboardReader::Shared {
  std::mutex mutex;
  QObject* context = nullptr;  // null once the reader is gone
  std::atomic<int> waiting{0};
};

namespace {

struct OpenClipboardHeld {
  bool open = ::OpenClipboard(nullptr) != FALSE;
  ~OpenClipboardHeld() {
    if (open) ::CloseClipboard();
  }
};

// The text up to its first zero code unit, within the block's size.
std::u16string TextIn(const wchar_t* data, SIZE_T bytes) {
  const SIZE_T units = bytes / sizeof(wchar_t);
  SIZE_T length = 0;
  while (length < units && data[length] != L'\0') ++length;
  return std::u16string(reinterpret_cast<const char16_t*>(data), length);
}

ClipboardRead ReadClipboard(std::uint64_t limit) {
  ClipboardRead result;
  const OpenClipboardHeld held;
  // Another program has it open: this attempt fails, the next may not.
  if (!held.open) return result;
  if (!::IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    result.outcome = ClipboardRead::Outcome::NoText;
    return result;
  }
  // Where the owner renders late, this is where it is waited for.
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return result;
  const SIZE_T bytes = ::GlobalSize(data);
  if (bytes > limit) {
    result.outcome = ClipboardRead::Outcome::TooLarge;
    return result;
  }
  const auto* text = static_cast<const wchar_t*>(::GlobalLock(data));
  if (text == nullptr) return result;
  std::u16string raw = TextIn(text, bytes);
  ::GlobalUnlock(data);
  result.text = linebreaks::ToCrLf(raw);
  result.outcome = ClipboardRead::Outcome::Text;
  return result;
}

}  // namespace

WinClipboardReader::WinClipboardReader(std::uint64_t limit)
    : limit_(limit != 0 ? limit : ClipboardReadLimit()),
      shared_(std::make_shared<Shared>()),
      context_(std::make_unique<QObject>()) {
  shared_->context = context_.get();
}

WinClipboardReader::~WinClipboardReader() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->context = nullptr;
}

void WinClipboardReader::Start(Done done, Progress) {
  const std::uint64_t read = ++current_;
  done_ = std::move(done);
  if (shared_->waiting.load() >= kMaxWaiting) {
    Delivered(read, ClipboardRead{});
    return;
  }
  shared_->waiting.fetch_add(1);
  std::thread([shared = shared_, limit = limit_, read, this] {
    ClipboardRead result = ReadClipboard(limit);
    shared->waiting.fetch_sub(1);
    const std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->context == nullptr) return;
    // The context goes with the reader, and with it any answer still queued.
    QMetaObject::invokeMethod(
        shared->context,
        [this, read, result = std::move(result)]() mutable { Delivered(read, std::move(result)); },
        Qt::QueuedConnection);
  }).detach();
}

void WinClipboardReader::Cancel() {
  ++current_;
  done_ = {};
}

void WinClipboardReader::Delivered(std::uint64_t read, ClipboardRead result) {
  if (read != current_ || !done_) return;
  Done done = std::exchange(done_, {});
  done(std::move(result));
}

}  // namespace vellumor
