// Another program that owns the X11 CLIPBOARD and answers requests for it
// badly, or slowly, or a lot. The tests and the benchmark run it as the
// clipboard's owner.
//
//   hostile_owner silent             owns the clipboard, never answers
//   hostile_owner targets            answers TARGETS, never sends the text
//   hostile_owner stall-incr BYTES   starts an INCR transfer of BYTES bytes,
//                                    sends its first part and stops (and
//                                    prints "stalled")
//   hostile_owner burst N MS [quit]  N changes in MS ms, the i-th serving the
//                                    text "change i" (1-based); then keeps
//                                    serving the last, or quits
//   hostile_owner serve FILE         serves FILE's bytes, by INCR in parts
//                                    of 256 KB when it is larger than that
//   hostile_owner serve-whole FILE   serves FILE's bytes in one property,
//                                    however large
//   hostile_owner endless-incr PART  an INCR transfer that never ends: parts
//                                    of PART bytes for as long as they are
//                                    taken
//   hostile_owner wrong-format BITS  answers UTF8_STRING in units of BITS
//                                    (16 or 32) bits, refuses other forms
//   hostile_owner deleted-part BYTES an INCR transfer of BYTES bytes whose
//                                    second part is deleted as soon as it is
//                                    put, before it can be read
//   hostile_owner quit-incr BYTES    an INCR transfer of BYTES bytes; quits
//                                    when the first part has been taken
//
// Prints "ready" once it owns the clipboard and, for a burst, "done" after
// the last change. Runs until it is killed or, when a burst quits, until the
// last change has been made.

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPart = size_t{256} * 1024;

xcb_connection_t* c;
xcb_window_t root;
xcb_atom_t CLIPBOARD, TARGETS, UTF8_STRING, INCR;

xcb_atom_t Intern(const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  if (!r) std::exit(3);
  const xcb_atom_t a = r->atom;
  std::free(r);
  return a;
}

xcb_window_t MakeWindow() {
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, 0, w, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    0, nullptr);
  return w;
}

void Own(xcb_window_t w) {
  xcb_set_selection_owner(c, w, CLIPBOARD, XCB_CURRENT_TIME);
  auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, CLIPBOARD), nullptr);
  if (!r || r->owner != w) std::exit(4);
  std::free(r);
}

void Notify(const xcb_selection_request_event_t* q, xcb_atom_t property) {
  xcb_selection_notify_event_t n{};
  n.response_type = XCB_SELECTION_NOTIFY;
  n.time = q->time;
  n.requestor = q->requestor;
  n.selection = q->selection;
  n.target = q->target;
  n.property = property;
  xcb_send_event(c, 0, q->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
  xcb_flush(c);
}

void Put(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const char* data, size_t n) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, uint32_t(n), data);
}

void AnswerTargets(const xcb_selection_request_event_t* q) {
  const xcb_atom_t list[] = {TARGETS, UTF8_STRING};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, q->requestor, q->property, XCB_ATOM_ATOM, 32, 2,
                      list);
  Notify(q, q->property);
}

// How the text is served, for every request alike.
struct Manner {
  bool stall = false;       // sends the first part and no more
  bool endless = false;     // parts for ever
  bool deletePart = false;  // the second part is deleted once put
  bool quit = false;        // quits when the first part has been taken
  bool whole = false;       // one property, however large
  int bits = 8;             // the units of the answer
  size_t part = kPart;
} manner;

// INCR transfers under way, by requestor window and property.
struct Transfer {
  const std::string* data = nullptr;  // the text served, not a copy of it
  size_t offset = 0;
};
std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;

// The whole text in one property, in requests of 1 MB appended one to the
// other, so that no request is larger than the server takes.
void PutWhole(xcb_window_t w, xcb_atom_t property, const std::string& text) {
  constexpr size_t kRequest = 1 << 20;
  Put(w, property, UTF8_STRING, text.data(), std::min(kRequest, text.size()));
  for (size_t at = kRequest; at < text.size(); at += kRequest)
    xcb_change_property(c, XCB_PROP_MODE_APPEND, w, property, UTF8_STRING, 8,
                        uint32_t(std::min(kRequest, text.size() - at)), text.data() + at);
}

void Serve(const xcb_selection_request_event_t* q, const std::string& text) {
  const xcb_atom_t property = q->property == XCB_NONE ? q->target : q->property;
  if (q->target == TARGETS) {
    AnswerTargets(q);
    return;
  }
  if (q->target != UTF8_STRING) {
    Notify(q, XCB_NONE);
    return;
  }
  if (manner.bits != 8) {
    const uint8_t bits = uint8_t(manner.bits);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, q->requestor, property, UTF8_STRING, bits,
                        uint32_t(text.size() / (bits / 8)), text.data());
    Notify(q, property);
    return;
  }
  const bool incremental = manner.stall || manner.endless || manner.deletePart || manner.quit;
  if (manner.whole || (text.size() <= kPart && !incremental)) {
    PutWhole(q->requestor, property, text);
    Notify(q, property);
    return;
  }
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, q->requestor, XCB_CW_EVENT_MASK, &mask);
  const uint32_t size = uint32_t(text.size());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, q->requestor, property, INCR, 32, 1, &size);
  transfers[{q->requestor, property}] = Transfer{&text, 0};
  Notify(q, property);
}

void Say(const char* word);

// The requestor deleted the property: the next part, or the end.
void Continue(const xcb_property_notify_event_t* p) {
  auto it = transfers.find({p->window, p->atom});
  if (it == transfers.end() || p->state != XCB_PROPERTY_DELETE) return;
  Transfer& t = it->second;
  if (t.offset > 0 && manner.stall) return;
  if (t.offset > 0 && manner.quit) std::exit(0);
  if (manner.endless) {
    const std::string part(manner.part, 'x');
    Put(p->window, p->atom, UTF8_STRING, part.data(), part.size());
    xcb_flush(c);
    t.offset += part.size();
    return;
  }
  const size_t n = std::min(manner.part, t.data->size() - t.offset);
  if (t.offset > 0 && manner.deletePart) {
    // Gone before the requestor can read it, the server held so that it
    // cannot; the transfer goes no further.
    xcb_grab_server(c);
    Put(p->window, p->atom, UTF8_STRING, t.data->data() + t.offset, n);
    xcb_delete_property(c, p->window, p->atom);
    xcb_ungrab_server(c);
    xcb_flush(c);
    transfers.erase(it);
    return;
  }
  Put(p->window, p->atom, UTF8_STRING, t.data->data() + t.offset, n);
  xcb_flush(c);
  t.offset += n;
  if (manner.stall) Say("stalled");
  if (n == 0) transfers.erase(it);
}

// Handles the events at hand; text is what a request gets, nullptr for none.
void Pump(const std::string* text, bool targetsOnly) {
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
    switch (e->response_type & 0x7f) {
      case XCB_SELECTION_REQUEST: {
        auto* q = reinterpret_cast<xcb_selection_request_event_t*>(e);
        if (targetsOnly) {
          if (q->target == TARGETS) AnswerTargets(q);
        } else if (text) {
          Serve(q, *text);
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY:
        Continue(reinterpret_cast<xcb_property_notify_event_t*>(e));
        break;
      default:
        break;
    }
    std::free(e);
  }
  xcb_flush(c);
  if (xcb_connection_has_error(c)) std::exit(5);
}

void Wait(int ms) {
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  poll(&fd, 1, ms);
}

void Say(const char* word) {
  std::printf("%s\n", word);
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr,
               "usage: hostile_owner silent | targets | stall-incr BYTES | burst N MS [quit] | "
               "serve FILE | serve-whole FILE | endless-incr PART | wrong-format BITS | "
               "deleted-part BYTES | quit-incr BYTES\n");
  return 2;
}

// N changes in MS ms, each by a change of owner.
int Burst(int argc, char** argv) {
  if (argc < 4) return Usage();
  const int n = std::atoi(argv[2]);
  const int ms = std::atoi(argv[3]);
  const bool quit = argc > 4 && std::string(argv[4]) == "quit";
  // Two windows taking turns, so that every change is a change of owner.
  const xcb_window_t w[2] = {MakeWindow(), MakeWindow()};
  const auto start = Clock::now();
  std::string text = "change 1";
  Own(w[0]);
  Say("ready");
  for (int i = 2; i <= n; ++i) {
    const auto due = start + std::chrono::microseconds(int64_t(ms) * 1000 * (i - 1) / (n - 1));
    for (;;) {
      Pump(&text, false);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
      if (left.count() <= 0) break;
      Wait(int(left.count()));
    }
    text = "change " + std::to_string(i);
    Own(w[(i - 1) % 2]);
  }
  Say("done");
  if (quit) return 0;
  for (;;) {
    Pump(&text, false);
    Wait(-1);
  }
}

// How the owner answers in mode; false for a mode it does not know.
bool Choose(const std::string& mode, int argc, char** argv, std::string& text, bool& targetsOnly,
            bool& answer) {
  const bool sized = mode == "stall-incr" || mode == "deleted-part" || mode == "quit-incr";
  if ((sized || mode == "serve" || mode == "serve-whole" || mode == "endless-incr" ||
       mode == "wrong-format") &&
      argc < 3)
    return false;
  if (mode == "silent") {
    answer = false;
  } else if (mode == "targets") {
    targetsOnly = true;
  } else if (sized) {
    text.assign(size_t(std::atoll(argv[2])), 'x');
    manner.stall = mode == "stall-incr";
    manner.deletePart = mode == "deleted-part";
    manner.quit = mode == "quit-incr";
  } else if (mode == "endless-incr") {
    manner.endless = true;
    manner.part = size_t(std::atoll(argv[2]));
  } else if (mode == "wrong-format") {
    manner.bits = std::atoi(argv[2]);
    if (manner.bits != 16 && manner.bits != 32) return false;
    text = "units of the wrong size!";  // a whole number of 32-bit units
  } else if (mode == "serve" || mode == "serve-whole") {
    // Sized first and read in one go: a text of hundreds of megabytes taken
    // character by character kept a test waiting for seconds.
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    if (!in) return false;
    text.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return false;
    manner.whole = mode == "serve-whole";
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  int screen = 0;
  c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(c)) return 3;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  root = it.data->root;
  CLIPBOARD = Intern("CLIPBOARD");
  TARGETS = Intern("TARGETS");
  UTF8_STRING = Intern("UTF8_STRING");
  INCR = Intern("INCR");
  if (mode == "burst") return Burst(argc, argv);

  std::string text;
  bool targetsOnly = false, answer = true;
  if (!Choose(mode, argc, argv, text, targetsOnly, answer)) return Usage();
  Own(MakeWindow());
  Say("ready");
  for (;;) {
    Pump(answer ? &text : nullptr, targetsOnly);
    Wait(-1);
  }
}
