#include "platform/x11/X11ClipboardReader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QMetaObject>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "platform/clipboard/ClipboardBytes.h"
#include "platform/clipboard/ClipboardReadLimit.h"
#include "platform/window/ErrorBox.h"

namespace vellumor {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A property is read in slices of this many 32-bit units, so that no single
// reply has to hold a whole large text.
constexpr uint32_t kSliceUnits = 1u << 18;  // 1 MB
// The user-interface thread hears of a long transfer's progress at most this
// often.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  if (!r) return XCB_NONE;
  const xcb_atom_t atom = r->atom;
  std::free(r);
  return atom;
}

}  // namespace

struct X11ClipboardReader::Worker {
  using Deliver = std::function<void(std::uint64_t, ClipboardRead)>;
  using Notify = std::function<void(std::uint64_t)>;

  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  xcb_atom_t incr = XCB_NONE;
  xcb_atom_t utf8 = XCB_NONE;
  xcb_atom_t textPlainUtf8 = XCB_NONE;
  std::array<xcb_atom_t, 3> targets{};
  int wake[2] = {-1, -1};
  std::uint64_t limit = 0;  // received bytes a read may hold

  std::mutex mutex;
  std::uint64_t wanted = 0;  // the read asked for; 0: none
  bool quit = false;
  std::thread thread;
  Deliver deliver;
  Notify progressed;
  // The read whose bytes have all come in (its text is being made).
  std::atomic<std::uint64_t> arrived{0};

  // The transfer under way on the worker thread.
  struct Transfer {
    std::uint64_t read = 0;
    xcb_window_t window = XCB_NONE;  // XCB_NONE once the read has ended
    xcb_window_t owner = XCB_NONE;
    size_t target = 0;
    bool incremental = false;
    xcb_atom_t type = XCB_NONE;
    ClipboardBytes bytes;
    SteadyClock::time_point lastProgress;
  } t;
  bool broken = false;

  ~Worker() {
    if (thread.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
      }
      Wake();
      thread.join();
    }
    if (c) xcb_disconnect(c);
    for (int fd : wake)
      if (fd >= 0) close(fd);
  }

  void Wake() {
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(wake[1], &b, 1);
  }

  void Ask(std::uint64_t read) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      wanted = read;
    }
    Wake();
  }

  void Run() {
    for (;;) {
      std::uint64_t want = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (quit) break;
        want = wanted;
      }
      if (want != t.read) {
        Drop();
        t = Transfer{};
        t.read = want;
        if (want != 0) Begin();
      }
      if (!broken) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
          HandleWithin(e);
          std::free(e);
        }
        if (xcb_connection_has_error(c)) {
          broken = true;
          if (t.window != XCB_NONE) Finish(ClipboardRead{});
        }
      }
      pollfd fds[2] = {{wake[0], POLLIN, 0}, {broken ? -1 : xcb_get_file_descriptor(c), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents & POLLIN) {
        char buf[64];
        while (read(wake[0], buf, sizeof buf) > 0) {
        }
      }
    }
    Drop();
  }

  void Begin() {
    if (broken) {
      deliver(t.read, ClipboardRead{});
      return;
    }
    t.window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, t.window, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    WatchOwner();
    Convert();
  }

  // An owner that goes away in the middle of its answer ends the read at
  // once: nothing more can come.
  void WatchOwner() {
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    if (!r) return;
    t.owner = r->owner;
    std::free(r);
    if (t.owner == XCB_NONE) return;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, t.owner, XCB_CW_EVENT_MASK, &mask);
  }

  void Convert() {
    xcb_convert_selection(c, t.window, clipboard, targets[t.target], property, XCB_CURRENT_TIME);
    xcb_flush(c);
  }

  // Abandons the transfer under way: its window goes, and whatever its owner
  // still sends goes nowhere.
  void Drop() {
    t.bytes.Clear();
    if (t.window == XCB_NONE || broken) return;
    xcb_destroy_window(c, t.window);
    xcb_flush(c);
    t.window = XCB_NONE;
  }

  void Finish(ClipboardRead result) {
    Drop();
    t.window = XCB_NONE;
    deliver(t.read, std::move(result));
  }

  void Progress() {
    const auto now = SteadyClock::now();
    if (now - t.lastProgress < kProgressInterval) return;
    t.lastProgress = now;
    progressed(t.read);
  }

  // Some owners answer every request with the one form they have (xclip
  // does); only an answer in a text form is text.
  bool IsText(xcb_atom_t type) const {
    return std::find(targets.begin(), targets.end(), type) != targets.end();
  }

  void Refused() {
    if (++t.target < targets.size())
      Convert();
    else
      Finish(ClipboardRead{ClipboardRead::Outcome::NoText, {}});
  }

  void FinishWithText() {
    if (!IsText(t.type)) {
      Finish(ClipboardRead{ClipboardRead::Outcome::NoText, {}});
      return;
    }
    // The answer is the answer now, however long its text takes to make.
    arrived = t.read;
    ClipboardRead result;
    result.outcome = ClipboardRead::Outcome::Text;
    result.text = t.bytes.TakeText(t.type == XCB_ATOM_STRING ? ClipboardBytes::Encoding::Latin1
                                                             : ClipboardBytes::Encoding::Utf8);
    Finish(std::move(result));
  }

  // What our property held when it was taken.
  enum class Taken {
    Value,     // appended to the transfer's bytes (a text form of 8-bit units)
    Other,     // an INCR header, or not 8-bit units: nothing appended
    Missing,   // no such property
    Gone,      // the server could not give it (our window is gone, say)
    TooLarge,  // the transfer would pass the limit: the bytes are dropped
  };
  struct Part {
    Taken taken = Taken::Gone;
    xcb_atom_t type = XCB_NONE;
    size_t length = 0;            // bytes appended
    std::uint64_t announced = 0;  // an INCR header's least size of the text
  };

  // Appends the whole of our property to the transfer's bytes, in slices, and
  // deletes it. Only 8-bit units are text; the limit is looked at before a
  // byte of the value is read.
  Part TakeProperty() {
    Part part;
    uint32_t offset = 0;
    for (;;) {
      xcb_get_property_reply_t* r =
          xcb_get_property_reply(c,
                                 xcb_get_property(c, 0, t.window, property,
                                                  XCB_GET_PROPERTY_TYPE_ANY, offset, kSliceUnits),
                                 nullptr);
      if (!r) return part;
      if (r->type == XCB_NONE) {
        std::free(r);
        part.taken = Taken::Missing;
        return part;
      }
      const int length = xcb_get_property_value_length(r);
      const uint32_t after = r->bytes_after;
      if (offset == 0) {
        part.type = r->type;
        part.taken = r->format == 8 && r->type != incr ? Taken::Value : Taken::Other;
        if (part.taken == Taken::Value && t.bytes.Size() + size_t(length) + after > limit)
          part.taken = Taken::TooLarge;
        if (r->type == incr && r->format == 32 && length >= 4)
          part.announced = *static_cast<const uint32_t*>(xcb_get_property_value(r));
      }
      if (part.taken == Taken::Value) {
        t.bytes.Append(static_cast<const char*>(xcb_get_property_value(r)), size_t(length));
        part.length += size_t(length);
      }
      std::free(r);
      if (part.taken != Taken::Value || after == 0 || length == 0) break;
      offset += static_cast<uint32_t>(length) / 4;
      Progress();
    }
    xcb_delete_property(c, t.window, property);
    xcb_flush(c);
    return part;
  }

  void TooLarge() { Finish(ClipboardRead{ClipboardRead::Outcome::TooLarge, {}}); }

  // The owner's answer to our request for the target in turn.
  void Answered(const xcb_selection_notify_event_t* n) {
    if (n->property == XCB_NONE) {
      // Refused: the next text form, or no text at all.
      Refused();
      return;
    }
    const Part part = TakeProperty();
    if (part.taken == Taken::Gone) {
      Finish(ClipboardRead{});
      return;
    }
    if (part.taken == Taken::TooLarge) {
      TooLarge();
      return;
    }
    // A transfer announced at more than the limit would only be dropped when
    // it got there.
    if (part.type == incr && part.announced > limit) {
      TooLarge();
      return;
    }
    if (part.type == incr) {
      // Deleting the property has asked the owner for the first part.
      t.incremental = true;
      t.type = targets[t.target];
      // The first part is reported however soon it comes: the user is to
      // wait for the rest.
      t.lastProgress = {};
      return;
    }
    // No property, or text in units of 16 or 32 bits: no text form we know.
    if (part.taken != Taken::Value || !IsText(part.type)) {
      t.bytes.Clear();
      Refused();
      return;
    }
    t.type = part.type;
    FinishWithText();
  }

  // The next part of an INCR transfer is in our property.
  void PartCame() {
    const Part part = TakeProperty();
    switch (part.taken) {
      case Taken::Missing:  // taken away before it could be read
      case Taken::Gone:
      case Taken::Other:  // not 8-bit units
        // The transfer is cut off, and what came of it is not the text.
        Finish(ClipboardRead{});
        return;
      case Taken::TooLarge:
        TooLarge();
        return;
      case Taken::Value:
        break;
    }
    // The parts carry the form; a transfer in any other form is no text.
    t.type = part.type;
    if (part.length == 0) {
      // A part of no length ends the transfer.
      FinishWithText();
      return;
    }
    Progress();
  }

  // A text the process cannot find the memory for is too large for it, even
  // within the limit: the read ends, the program and the editor's text stay.
  void HandleWithin(xcb_generic_event_t* e) {
    try {
      Handle(e);
    } catch (const std::bad_alloc&) {
      t.bytes.Clear();
      if (t.window != XCB_NONE) TooLarge();
    }
  }

  void Handle(xcb_generic_event_t* e) {
    if (t.window == XCB_NONE) return;
    switch (e->response_type & 0x7f) {
      case XCB_SELECTION_NOTIFY: {
        auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
        if (n->requestor != t.window || n->selection != clipboard || t.incremental) return;
        Answered(n);
        return;
      }
      case XCB_PROPERTY_NOTIFY: {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (!t.incremental || p->window != t.window || p->atom != property ||
            p->state != XCB_PROPERTY_NEW_VALUE)
          return;
        PartCame();
        return;
      }
      case XCB_DESTROY_NOTIFY: {
        auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
        if (t.owner != XCB_NONE && d->window == t.owner) Finish(ClipboardRead{});
        return;
      }
      default:
        return;
    }
  }
};

std::unique_ptr<X11ClipboardReader> X11ClipboardReader::Open(const char* display,
                                                             std::uint64_t limit) {
  auto w = std::make_unique<Worker>();
  w->limit = limit != 0 ? limit : ClipboardReadLimit();
  int screenNumber = 0;
  w->c = xcb_connect(display, &screenNumber);
  if (!w->c || xcb_connection_has_error(w->c)) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(w->c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return nullptr;
  w->root = it.data->root;
  w->clipboard = Intern(w->c, "CLIPBOARD");
  w->property = Intern(w->c, "VELLUMOR_CLIPBOARD");
  w->incr = Intern(w->c, "INCR");
  w->utf8 = Intern(w->c, "UTF8_STRING");
  w->textPlainUtf8 = Intern(w->c, "text/plain;charset=utf-8");
  w->targets = {w->utf8, XCB_ATOM_STRING, w->textPlainUtf8};
  for (xcb_atom_t a : {w->clipboard, w->property, w->incr, w->utf8, w->textPlainUtf8})
    if (a == XCB_NONE) return nullptr;
  if (pipe2(w->wake, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
  return std::unique_ptr<X11ClipboardReader>(new X11ClipboardReader(std::move(w)));
}

X11ClipboardReader::X11ClipboardReader(std::unique_ptr<Worker> worker)
    : context_(std::make_unique<QObject>()), worker_(std::move(worker)) {
  QObject* context = context_.get();
  worker_->deliver = [this, context](std::uint64_t read, ClipboardRead result) {
    auto shared = std::make_shared<ClipboardRead>(std::move(result));
    QMetaObject::invokeMethod(
        context, [this, read, shared] { Delivered(read, std::move(*shared)); },
        Qt::QueuedConnection);
  };
  worker_->progressed = [this, context](std::uint64_t read) {
    QMetaObject::invokeMethod(
        context, [this, read] { Progressed(read); }, Qt::QueuedConnection);
  };
  Worker* w = worker_.get();
  w->thread = std::thread([w] { w->Run(); });
}

X11ClipboardReader::~X11ClipboardReader() {
  // The worker ends first, so that nothing is posted to a context that has gone.
  worker_.reset();
  context_.reset();
}

void X11ClipboardReader::Start(Done done, Progress progress) {
  done_ = std::move(done);
  progress_ = std::move(progress);
  worker_->Ask(++current_);
}

void X11ClipboardReader::Cancel() {
  ++current_;
  done_ = nullptr;
  progress_ = nullptr;
  worker_->Ask(0);
}

bool X11ClipboardReader::Arrived() const { return done_ && worker_->arrived.load() == current_; }

void X11ClipboardReader::Delivered(std::uint64_t read, ClipboardRead result) {
  if (read != current_ || !done_) return;
  Done done = std::move(done_);
  done_ = nullptr;
  progress_ = nullptr;
  Guarded([&] { done(std::move(result)); });
}

void X11ClipboardReader::Progressed(std::uint64_t read) {
  if (read == current_ && progress_) Guarded(progress_);
}

}  // namespace vellumor
