/*
 * Finds the window that has the keyboard focus, judges whether its program is a terminal, and
 * later tells whether the owner of a selection belongs to that same program. ReadFocusedWindow
 * fills a FocusedWindow through the small property readers, and OwnedByFocused compares that
 * record with another window, without asking for the focus again. Each property read is a blocking
 * round trip on the link's connection. A property that is not set and a failed reply look alike to
 * the callers: no bytes, or 0.
 */
#include "platform/x11/X11FocusedWindow.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vellumor {

namespace {

// The property's bytes, empty when it is not set.
std::string ReadProperty(X11Link& link, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  xcb_connection_t* c = link.Connection();
  // The length counts units of four bytes, so at most 16384 bytes are read and a longer value is
  // cut there. A property of another type than the one asked for comes back without bytes.
  auto* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr);
  if (reply == nullptr) return {};
  // The value lies inside the reply, so it is copied before the reply is freed.
  std::string bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<size_t>(std::max(0, xcb_get_property_value_length(reply))));
  std::free(reply);
  return bytes;
}

// The server sends 32-bit values in our byte order, so the first four bytes are the number as it
// stands. Fewer than four give 0, which callers read as XCB_NONE or as no process id.
std::uint32_t ReadCardinal(X11Link& link, xcb_window_t window, xcb_atom_t property,
                           xcb_atom_t type) {
  const std::string bytes = ReadProperty(link, window, property, type);
  std::uint32_t value = 0;
  if (bytes.size() >= 4) std::memcpy(&value, bytes.data(), 4);
  return value;
}

xcb_window_t ActiveWindow(X11Link& link) {
  const xcb_window_t active =
      ReadCardinal(link, link.Root(), link.Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
  if (active != XCB_NONE) return active;
  // Without a window manager that names it: the input focus.
  xcb_connection_t* c = link.Connection();
  auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
  std::free(reply);
  // The root window, and the values 0 (none) and 1 (the pointer's root), name no program's window,
  // so all three become XCB_NONE.
  return focus == link.Root() || focus <= XCB_INPUT_FOCUS_POINTER_ROOT ? XCB_NONE : focus;
}

std::string Lower(std::string s) {
  // The character goes through unsigned char because std::tolower is undefined for negative
  // values, which bytes above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

}  // namespace

bool IsTerminalClass(const std::string& instance, const std::string& className) {
  static constexpr std::array<std::string_view, 24> kTerminals = {"xterm",
                                                                  "uxterm",
                                                                  "gnome-terminal",
                                                                  "gnome-terminal-server",
                                                                  "konsole",
                                                                  "xfce4-terminal",
                                                                  "alacritty",
                                                                  "kitty",
                                                                  "urxvt",
                                                                  "rxvt",
                                                                  "st",
                                                                  "st-256color",
                                                                  "tilix",
                                                                  "terminator",
                                                                  "lxterminal",
                                                                  "mate-terminal",
                                                                  "qterminal",
                                                                  "terminology",
                                                                  "sakura",
                                                                  "guake",
                                                                  "yakuake",
                                                                  "wezterm",
                                                                  "foot",
                                                                  "eterm"};
  for (const std::string& name : {Lower(instance), Lower(className)}) {
    // Listed names must match whole, so "st" does not catch a longer name that begins with it. The
    // list is lower case, so "XTerm" is found as "xterm".
    if (std::find(kTerminals.begin(), kTerminals.end(), name) != kTerminals.end()) return true;
    // Catches names that are not listed, such as "org.gnome.Terminal".
    if (name.find("terminal") != std::string::npos) return true;
  }
  return false;
}

bool ProcessHoldsPseudoTerminal(int pid) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  // With an error code given, a directory that cannot be opened yields an empty range, so such a
  // process counts as holding none.
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code linkError;
    const auto target = std::filesystem::read_symlink(entry.path(), linkError);
    // A descriptor closed since the listing fails to resolve and is passed over. A program inside
    // a terminal has the other side open, such as /dev/pts/3, which does not match.
    if (!linkError && (target == "/dev/ptmx" || target == "/dev/pts/ptmx")) return true;
  }
  return false;
}

FocusedWindow ReadFocusedWindow(X11Link& link) {
  FocusedWindow focused;
  focused.window = ActiveWindow(link);
  // The defaults stay, terminal false included, and OwnedByFocused then answers false for every
  // owner.
  if (focused.window == XCB_NONE) return focused;
  focused.leader =
      ReadCardinal(link, focused.window, link.Atom("WM_CLIENT_LEADER"), XCB_ATOM_WINDOW);
  focused.pid = static_cast<int>(
      ReadCardinal(link, focused.window, link.Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL));
  const std::string wmClass =
      ReadProperty(link, focused.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  // WM_CLASS holds two strings, each ended by a zero byte: "xterm\0XTerm\0" has its first zero at
  // 5, so the instance is "xterm" and the class is what starts at 6, less its closing zero.
  // Without a zero byte the whole value is the instance.
  const size_t nul = wmClass.find('\0');
  focused.instance = wmClass.substr(0, nul);
  if (nul != std::string::npos) focused.className = wmClass.substr(nul + 1);
  while (!focused.className.empty() && focused.className.back() == '\0')
    focused.className.pop_back();
  const bool classKnown = !wmClass.empty();
  // A process of this machine can be looked into; one elsewhere cannot.
  const bool pidKnown =
      focused.pid > 0 && std::filesystem::exists("/proc/" + std::to_string(focused.pid) + "/fd");
  // The class goes first, as it spares the walk through the process's descriptors. When neither
  // class nor process can be told, the window is taken for a terminal.
  focused.terminal = (classKnown && IsTerminalClass(focused.instance, focused.className)) ||
                     (pidKnown && ProcessHoldsPseudoTerminal(focused.pid)) ||
                     (!classKnown && !pidKnown);
  return focused;
}

bool OwnedByFocused(X11Link& link, const FocusedWindow& focused, xcb_window_t owner) {
  if (owner == XCB_NONE || focused.window == XCB_NONE) return false;
  // The high bits of an id name the client: with a mask of 0x1fffff, 0x3a00007 and 0x3a00051 both
  // give 0x3a00000.
  if (link.ClientOf(owner) == link.ClientOf(focused.window)) return true;
  // A program may have several connections, so differing clients do not settle it. An unset leader
  // must not be compared: the owner's missing property reads as 0 too, and the two would match.
  if (focused.leader != XCB_NONE &&
      ReadCardinal(link, owner, link.Atom("WM_CLIENT_LEADER"), XCB_ATOM_WINDOW) == focused.leader)
    return true;
  // The same holds for the process id, where two unset values would be equal.
  if (focused.pid <= 0) return false;
  return static_cast<int>(ReadCardinal(link, owner, link.Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL)) ==
         focused.pid;
}

}  // namespace vellumor
