/*
 * Turns key presses seen anywhere on the display into rounds of conversion in place. The
 * constructor ties the link's descriptor to Qt's event loop, SetKeys grabs the keys on the root
 * window, and OnEvent finds the mode of a press and leaves its round to a zero timer, which first
 * sees the keys released. Each event passes through the selections before OnEvent, also while a
 * wait inside a round runs the handler. While inRound_ or roundAsked_ is set, further presses are
 * dropped.
 */
#include "platform/x11/X11GlobalShortcuts.h"

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <optional>

#include "platform/window/ErrorBox.h"
#include "platform/x11/X11Link.h"
#include "platform/x11/X11Selections.h"

namespace vellumor {

namespace {

using Ms = std::chrono::milliseconds;

// How long the user may take to let go of the shortcut's keys.
constexpr Ms kReleaseWait{400};

// Alt and Super are taken to be Mod1 and Mod4, as is usual; Num Lock's bit is looked up in the
// server's map instead.
constexpr std::uint16_t kShift = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t kControl = XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t kAlt = XCB_MOD_MASK_1;
constexpr std::uint16_t kSuper = XCB_MOD_MASK_4;

std::uint32_t KeysymOf(Qt::Key key) {
  // Qt numbers letters by their capitals, while the unshifted key symbol is the small letter:
  // Key_C gives 'a' + 2, which is 'c'. This must come before the next test, which would pass the
  // capital on.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'a' + (key - Qt::Key_A);
  // In this range Qt's key codes and the key symbols are the same numbers.
  if (key >= 0x20 && key <= 0x7e) return static_cast<std::uint32_t>(key);
  // Function keys run on without a gap in both, so F5 is 0xffbe + 4 = 0xffc2.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return 0xffbe + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Insert:
      return 0xff63;
    case Qt::Key_Delete:
      return 0xffff;
    case Qt::Key_Home:
      return 0xff50;
    case Qt::Key_End:
      return 0xff57;
    case Qt::Key_PageUp:
      return 0xff55;
    case Qt::Key_PageDown:
      return 0xff56;
    case Qt::Key_Left:
      return 0xff51;
    case Qt::Key_Up:
      return 0xff52;
    case Qt::Key_Right:
      return 0xff53;
    case Qt::Key_Down:
      return 0xff54;
    case Qt::Key_Pause:
      return 0xff13;
    case Qt::Key_Print:
      return 0xff61;
    default:
      return 0;
  }
}

std::uint16_t MaskOf(Qt::KeyboardModifiers modifiers) {
  std::uint16_t mask = 0;
  if (modifiers & Qt::ShiftModifier) mask |= kShift;
  if (modifiers & Qt::ControlModifier) mask |= kControl;
  if (modifiers & Qt::AltModifier) mask |= kAlt;
  if (modifiers & Qt::MetaModifier) mask |= kSuper;
  return mask;
}

// One bit per keycode, lowest first: keycode 38 is bit 6 of byte 4. A failed query gives an empty
// vector, and every key then counts as up.
bool Down(const std::vector<std::uint8_t>& keys, std::uint8_t key) {
  return keys.size() == 32 && (keys[key / 8] & (1u << (key % 8))) != 0;
}

}  // namespace

std::unique_ptr<X11GlobalShortcuts> X11GlobalShortcuts::Open() {
  auto link = std::make_unique<X11Link>();
  if (!link->Ok()) return nullptr;
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<X11GlobalShortcuts>(new X11GlobalShortcuts(std::move(link)));
}

// The selections keep a reference to the link, so link_ has to be declared, and thus built, before
// selections_ and outlive it.
X11GlobalShortcuts::X11GlobalShortcuts(std::unique_ptr<X11Link> link)
    : link_(std::move(link)), selections_(std::make_unique<X11Selections>(*link_)) {
  // Every new owner of the clipboard is reported: the copy of the target
  // shows by it.
  xcb_xfixes_select_selection_input(link_->Connection(), link_->Window(), link_->Atom("CLIPBOARD"),
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  link_->SetHandler([this](const xcb_generic_event_t& event) {
    selections_->Handle(event);
    OnEvent(&event);
  });
  notifier_ = new QSocketNotifier(link_->FileDescriptor(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { link_->Drain(); });
  // Nothing else here sends the buffered requests, and the event loop only watches for input.
  xcb_flush(link_->Connection());
}

// What a round left on the clipboard would go with us: a clipboard manager,
// when there is one, is asked to keep it, as Qt does with its own.
X11GlobalShortcuts::~X11GlobalShortcuts() {
  Ungrab();
  const xcb_atom_t clipboard = link_->Atom("CLIPBOARD");
  const xcb_atom_t manager = link_->Atom("CLIPBOARD_MANAGER");
  if (!selections_->Serving(clipboard) || selections_->Owner(manager) == XCB_NONE) return;
  // The manager asks us for the data while we wait for its answer. The wait runs the handler,
  // which serves those requests; after three seconds without an answer we leave anyway.
  selections_->Fetch(manager, link_->Atom("SAVE_TARGETS"), std::chrono::milliseconds(3000));
}

void X11GlobalShortcuts::OnEvent(const void* raw) {
  const auto& event = *static_cast<const xcb_generic_event_t*>(raw);
  // The top bit only marks an event sent by another client.
  const std::uint8_t type = event.response_type & 0x7f;
  if (type == link_->FixesEvent() + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto& e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    // Our own taking of the clipboard is left out, so a rise in the count means that somebody else
    // set the owner.
    if (e.owner != link_->Window()) ++foreignCopies_;
    return;
  }
  if (type != XCB_KEY_PRESS || inRound_ || roundAsked_) return;
  const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
  const std::uint16_t locks = XCB_MOD_MASK_LOCK | link_->NumLockMask();
  for (int mode = 0; mode < kGlobalShortcutCount; ++mode) {
    const Grab& grab = grabs_[mode];
    if (grab.key == 0 || press.detail != grab.key) continue;
    // The low eight bits are the modifiers; mouse buttons lie above them. With Num Lock on Mod2,
    // Ctrl+Shift arrives as 0x15, the locks are 0x12, and 0x05 remains to be compared.
    if ((press.state & ~locks & 0xff) != grab.modifiers) continue;
    // Outside the event's dispatch, so that the round's own waits take
    // events afresh.
    roundAsked_ = true;
    QTimer::singleShot(0, this, [this, mode] {
      roundAsked_ = false;
      // A modifier still down would join the synthetic Ctrl+C and Ctrl+V of the round.
      ReleaseKeys(grabs_[mode].key);
      Guarded([&] { Round(mode); });
    });
    return;
  }
}

void X11GlobalShortcuts::Ungrab() {
  for (Grab& grab : grabs_) {
    // The any-modifier mask drops the variants for all lock states at once.
    if (grab.key != 0)
      xcb_ungrab_key(link_->Connection(), grab.key, link_->Root(), XCB_MOD_MASK_ANY);
    grab = {};
  }
  xcb_flush(link_->Connection());
}

ShortcutGrabs X11GlobalShortcuts::SetKeys(const GlobalShortcutKeys& keys) {
  // Old grabs go before new ones are made, as GrabOne overwrites the entries by which they would
  // be released.
  Ungrab();
  ShortcutGrabs grabs{};
  // Rising order matters: GrabOne compares with earlier modes only, so of two equal shortcuts the
  // lower mode gets the key.
  for (int mode = 0; mode < kGlobalShortcutCount; ++mode) grabs[mode] = GrabOne(mode, keys[mode]);
  return grabs;
}

ShortcutGrab X11GlobalShortcuts::GrabOne(int mode, const QKeySequence& keys) {
  if (keys.isEmpty()) return ShortcutGrab::Off;
  const QKeyCombination combination = keys[0];
  const std::uint8_t key = link_->KeycodeOf(KeysymOf(combination.key()));
  // A passive grab takes one key with its modifiers, so a sequence of several strokes cannot be
  // had.
  if (key == 0 || keys.count() != 1) return ShortcutGrab::NotPossible;
  const std::uint16_t modifiers = MaskOf(combination.keyboardModifiers());
  for (int earlier = 0; earlier < mode; ++earlier) {
    if (grabs_[earlier].key == key && grabs_[earlier].modifiers == modifiers)
      return ShortcutGrab::SameAsAnother;
  }
  const std::uint16_t numLock = link_->NumLockMask();
  xcb_connection_t* c = link_->Connection();
  // The key converts whichever lock is on.
  const std::uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, numLock,
                                 static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
  bool held = false;
  for (const std::uint16_t lock : locks) {
    // The checked form waits for the server's verdict, so a refusal is known before we report. An
    // access error means that another client holds this very combination.
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(
        c, 0, link_->Root(), modifiers | lock, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
      held = held || error->error_code == XCB_ACCESS;
      std::free(error);
    }
  }
  if (held) {
    // All variants or none: keeping the ones that succeeded would leave a shortcut that works only
    // in some lock states. Releasing a grab that is another client's has no effect.
    for (const std::uint16_t lock : locks) xcb_ungrab_key(c, key, link_->Root(), modifiers | lock);
    xcb_flush(c);
    return ShortcutGrab::HeldElsewhere;
  }
  // Entered only on success, since OnEvent and Ungrab treat an entry with a key as ours.
  grabs_[mode] = {key, modifiers};
  return ShortcutGrab::Grabbed;
}

// The keyboard stays ours until the key is up; keys typed before would come
// back to us. A modifier the user still holds is let go, never pressed again.
void X11GlobalShortcuts::ReleaseKeys(std::uint8_t key) {
  const auto held = [&](const std::vector<std::uint8_t>& keys) {
    std::vector<std::uint8_t> down;
    // Keycodes begin at 8 in the X protocol.
    for (int code = 8; code < 256; ++code) {
      const auto k = static_cast<std::uint8_t>(code);
      if (!Down(keys, k)) continue;
      // Lock keys are not among these masks, so a held Num Lock on Mod2 does not delay the round.
      if (k == key || (link_->ModifierMaskOf(k) & (kShift | kControl | kAlt | kSuper)) != 0)
        down.push_back(k);
    }
    return down;
  };
  const auto until = X11Link::Clock::now() + kReleaseWait;
  std::vector<std::uint8_t> down = held(link_->KeysDown());
  while (!down.empty() && X11Link::Clock::now() < until) {
    // The condition never holds, so this is a pause of about 2 ms in which events are still
    // handled.
    link_->WaitUntil([] { return false; }, Ms(2));
    down = held(link_->KeysDown());
  }
  for (const std::uint8_t k : down) link_->FakeKey(false, k);
  // The press turned our passive grab into an active one; until it ends, key events come to us and
  // not to the focused window.
  xcb_ungrab_keyboard(link_->Connection(), XCB_CURRENT_TIME);
  xcb_flush(link_->Connection());
}

RoundEnd X11GlobalShortcuts::ConvertInPlace(int mode) {
  // A round's waits run events, so a call can come in while one is under way.
  if (inRound_) return RoundEnd::NoTarget;
  return Round(mode);
}

bool X11GlobalShortcuts::ClipboardIsRounds() {
  if (inRound_) return true;
  // A loss of the clipboard may still be queued; taking it first brings the selections' record up
  // to date.
  link_->Drain();
  const xcb_atom_t clipboard = link_->Atom("CLIPBOARD");
  return selections_->Serving(clipboard) && selections_->Owner(clipboard) == link_->Window();
}

}  // namespace vellumor
