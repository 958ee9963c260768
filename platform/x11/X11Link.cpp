/*
 * Keeps a connection of our own to the X server and offers its events, atoms, time and keyboard
 * state. Drain takes the queued events and passes them to Dispatch, which updates the time and key
 * tables before the handler sees the event. WaitUntil alternates Drain with a poll of the socket,
 * so the handler may run inside any wait, that of ServerTime included. The constructor returns
 * early when the connection fails, so Ok() has to be asked before anything else is used.
 */
#include "platform/x11/X11Link.h"

#include <poll.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace vellumor {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The library allocates replies with malloc, so std::free is what releases them. A null reply may
// be passed in; nothing is freed then.
template <typename T>
Reply<T> Own(T* reply) {
  return Reply<T>(reply, &std::free);
}

constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kNumLock = 0xff7f;

}  // namespace

X11Link::X11Link(const char* display) {
  c_ = xcb_connect(display, nullptr);
  // A failed connect still yields a connection object, never null, which the destructor has to
  // disconnect.
  if (xcb_connection_has_error(c_)) return;
  const xcb_setup_t* setup = xcb_get_setup(c_);
  idMask_ = setup->resource_id_mask;
  root_ = xcb_setup_roots_iterator(setup).data->root;
  window_ = xcb_generate_id(c_);
  // Property changes on our window carry the server's time and the parts of
  // a large selection that arrives bit by bit.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
  if (fixes != nullptr && fixes->present) {
    fixesEvent_ = fixes->first_event;
    // XFixes wants the version exchange before any other request of its own. The answer itself is
    // not used, only freed.
    Own(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 1, 0), nullptr));
  }
  symbols_ = xcb_key_symbols_alloc(c_);
  ReadModifierMap();
  // Event numbers of extensions start well above 0, so 0 can stand for a missing XFixes.
  ok_ = fixesEvent_ != 0 && symbols_ != nullptr;
}

X11Link::~X11Link() {
  // The key symbols refer to the connection, so they go first.
  if (symbols_ != nullptr) xcb_key_symbols_free(symbols_);
  xcb_disconnect(c_);
}

int X11Link::FileDescriptor() const { return xcb_get_file_descriptor(c_); }

xcb_atom_t X11Link::Atom(std::string_view name) {
  const std::string key(name);
  if (const auto it = atoms_.find(key); it != atoms_.end()) return it->second;
  auto reply = Own(xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(key.size()), key.data()), nullptr));
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  // A failure is not remembered, so the next call asks the server again. Known names cost no round
  // trip.
  if (atom != XCB_NONE) atoms_.emplace(key, atom);
  return atom;
}

std::string X11Link::AtomName(xcb_atom_t atom) {
  auto reply = Own(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// Takes ownership of the event, so a handler must not keep a reference to it.
void X11Link::Dispatch(xcb_generic_event_t* event) {
  const std::uint8_t type = event->response_type & 0x7f;
  if (type == XCB_PROPERTY_NOTIFY) {
    lastTime_ = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
    timeSeen_ = true;
  } else if (type == XCB_MAPPING_NOTIFY) {
    // The symbols are refreshed before the modifier map is read again and before the handler runs,
    // so lookups made there use the new layout.
    xcb_refresh_keyboard_mapping(symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
    ReadModifierMap();
  }
  if (handler_) handler_(*event);
  std::free(event);
}

void X11Link::Drain() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) Dispatch(event);
}

bool X11Link::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Without this the wait could be for an answer to a request that never left the buffer.
  xcb_flush(c_);
  for (;;) {
    // Events read from the socket along with some earlier reply sit in the library's queue, where
    // poll would not see them.
    Drain();
    if (done()) return true;
    if (xcb_connection_has_error(c_)) return false;
    // Whole milliseconds are counted, so less than one left ends the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{FileDescriptor(), POLLIN, 0};
    // An early return, by data or by a signal, only leads to another turn of the loop.
    poll(&fd, 1, static_cast<int>(left));
  }
}

xcb_timestamp_t X11Link::ServerTime() {
  // Appending nothing to a property still reports a property change, with
  // the server's current time.
  const xcb_atom_t property = Atom("_VELLUMOR_TIME");
  xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, property, XCB_ATOM_STRING, 8, 0, "");
  timeSeen_ = false;
  WaitUntil([this] { return timeSeen_; }, std::chrono::milliseconds(1000));
  // With no event in time, XCB_CURRENT_TIME leaves the choice to the server.
  return timeSeen_ ? lastTime_ : XCB_CURRENT_TIME;
}

xcb_keycode_t X11Link::KeycodeOf(std::uint32_t keysym) {
  if (symbols_ == nullptr) return 0;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
  if (codes == nullptr) return 0;
  // Of several keys that give the symbol, the first is used.
  const xcb_keycode_t code = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
  std::free(codes);
  return code;
}

std::vector<std::uint8_t> X11Link::KeysDown() {
  auto reply = Own(xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr));
  if (!reply) return {};
  return std::vector<std::uint8_t>(reply->keys, reply->keys + 32);
}

// The request is only queued; callers flush once their keys are complete.
void X11Link::FakeKey(bool press, xcb_keycode_t key) {
  xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE,
                      0, 0, 0);
}

void X11Link::ReadModifierMap() {
  // Eight lists exist even when the reply fails, as ModifierMaskOf indexes them without a check.
  modifierKeys_.assign(8, {});
  auto reply = Own(xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr));
  if (!reply) return;
  const int per = reply->keycodes_per_modifier;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
  for (int m = 0; m < 8; ++m) {
    for (int k = 0; k < per; ++k) {
      // The codes are eight rows of equal length: with four per modifier, Control, the third row,
      // is at 8 to 11. A 0 is an unused place.
      if (codes[m * per + k] != 0) modifierKeys_[m].push_back(codes[m * per + k]);
    }
  }
}

std::uint16_t X11Link::ModifierMaskOf(xcb_keycode_t key) {
  std::uint16_t mask = 0;
  for (int m = 0; m < 8; ++m) {
    for (const xcb_keycode_t code : modifierKeys_[m]) {
      if (code == key) mask |= static_cast<std::uint16_t>(1u << m);
    }
  }
  return mask;
}

// Gives 0 when no key is Num Lock: KeycodeOf then returns 0, which is in none of the lists.
std::uint16_t X11Link::NumLockMask() { return ModifierMaskOf(KeycodeOf(kNumLock)); }

void X11Link::TapWithControl(std::uint32_t keysym) {
  const xcb_keycode_t control = KeycodeOf(kControlL);
  const xcb_keycode_t key = KeycodeOf(keysym);
  // Without Control the key alone would type a letter into the focused window.
  if (control == 0 || key == 0) return;
  FakeKey(true, control);
  FakeKey(true, key);
  FakeKey(false, key);
  FakeKey(false, control);
  xcb_flush(c_);
}

}  // namespace vellumor
