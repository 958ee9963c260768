#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// xcb-keysyms names its type so; declared here to keep its header out.
struct _XCBKeySymbols;  // NOLINT(bugprone-reserved-identifier): the library's own name

namespace vellumor {

// A connection to the X server of our own, beside Qt's, with a small window
// of its own for selections. Events are taken one at a time and handed to
// the handler; waits run the handler until their condition holds, so that
// requests for our selections are answered while we wait for something else.
class X11Link {
 public:
  using Clock = std::chrono::steady_clock;
  using Handler = std::function<void(const xcb_generic_event_t& event)>;

  // Not connected (Ok() false) when the display cannot be reached.
  explicit X11Link(const char* display = nullptr);
  ~X11Link();
  X11Link(const X11Link&) = delete;
  X11Link& operator=(const X11Link&) = delete;

  bool Ok() const { return ok_; }
  xcb_connection_t* Connection() const { return c_; }
  xcb_window_t Root() const { return root_; }
  xcb_window_t Window() const { return window_; }
  int FileDescriptor() const;
  // The bits of a resource id that name the client that made it.
  std::uint32_t ClientOf(std::uint32_t id) const { return id & ~idMask_; }
  std::uint8_t FixesEvent() const { return fixesEvent_; }

  xcb_atom_t Atom(std::string_view name);
  std::string AtomName(xcb_atom_t atom);

  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // Hands every event already queued to the handler.
  void Drain();
  // Runs events until done() holds or the time is out; done() is asked
  // before each wait. False on time-out or a broken connection.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // A server time stamp newer than every event so far.
  xcb_timestamp_t ServerTime();

  // Keys: the keycode of a key symbol (0 when no key gives it), the keys
  // down now (32 bytes, a bit per keycode), and synthetic press or release.
  xcb_keycode_t KeycodeOf(std::uint32_t keysym);
  std::vector<std::uint8_t> KeysDown();
  void FakeKey(bool press, xcb_keycode_t key);
  // The modifier masks that hold each keycode (Control, Mod1 ...).
  std::uint16_t ModifierMaskOf(xcb_keycode_t key);
  std::uint16_t NumLockMask();
  // A short tap of key with the Control key held: Ctrl+C, Ctrl+V.
  void TapWithControl(std::uint32_t keysym);

 private:
  void Dispatch(xcb_generic_event_t* event);
  void ReadModifierMap();

  xcb_connection_t* c_ = nullptr;
  bool ok_ = false;
  xcb_window_t root_ = XCB_NONE;
  xcb_window_t window_ = XCB_NONE;
  std::uint32_t idMask_ = 0;
  std::uint8_t fixesEvent_ = 0;
  _XCBKeySymbols* symbols_ = nullptr;
  std::vector<std::vector<xcb_keycode_t>> modifierKeys_;  // 8 masks
  std::unordered_map<std::string, xcb_atom_t> atoms_;
  Handler handler_;
  xcb_timestamp_t lastTime_ = XCB_CURRENT_TIME;
  bool timeSeen_ = false;
};

}  // namespace vellumor
