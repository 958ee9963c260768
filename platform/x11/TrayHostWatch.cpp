/*
 * Follows whether a client owns the system tray selection, on an xcb connection separate from
 * Qt's. The constructor asks for reports and reads the present owner; after that a socket notifier
 * calls readEvents, which emits presentChanged when the state differs from present_. A null
 * connection_ marks a watch that did not start or has stopped.
 */
#include "platform/x11/TrayHostWatch.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdlib>

namespace vellumor {
namespace {

xcb_atom_t Intern(xcb_connection_t* c, const QByteArray& name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace

X11TrayHostWatch* X11TrayHostWatch::Open(QObject* parent) {
  auto* watch = new X11TrayHostWatch(parent);
  // Null when the constructor returned early, or when its first readEvents already found the
  // server gone.
  if (watch->connection_) return watch;
  delete watch;
  return nullptr;
}

X11TrayHostWatch::X11TrayHostWatch(QObject* parent) : TrayHostWatch(parent) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  // xcb_connect returns an object even when it fails, and that too is released with
  // xcb_disconnect.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  // This reply belongs to the connection's cache and must not be freed.
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (!xfixes || !xfixes->present) {
    xcb_disconnect(c);
    return;
  }
  // The extension answers nothing until the client has said which version
  // it speaks.
  std::free(xcb_xfixes_query_version_reply(
      c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));

  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(c);
    return;
  }
  const xcb_window_t root = screens.data->root;
  // Each screen has its own tray selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
  const xcb_atom_t selection = Intern(c, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));

  // Reports first, then the owner as it stands: a host that comes in between
  // is reported, not missed.
  xcb_xfixes_select_selection_input(c, root, selection,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  present_ = owner && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);

  connection_ = c;
  // The server assigns extension event codes, so the offset is added to the base it reported.
  selectionNotify_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
  notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &X11TrayHostWatch::readEvents);
  // A report may already have come in with the owner's reply.
  readEvents();
}

X11TrayHostWatch::~X11TrayHostWatch() { stop(); }

void X11TrayHostWatch::stop() {
  // The notifier goes first, since disconnecting closes the descriptor it watches.
  delete notifier_;
  notifier_ = nullptr;
  if (connection_) xcb_disconnect(connection_);
  connection_ = nullptr;
}

void X11TrayHostWatch::readEvents() {
  if (!connection_) return;
  // Reports are gathered here before anything is emitted: an owner lost and replaced within one
  // batch causes no signal.
  bool present = present_;
  while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
    // The mask strips the bit that marks events sent by another client.
    if ((e->response_type & 0x7f) == selectionNotify_) {
      const auto* report = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(e);
      // A destroyed window or closed client counts as no host.
      present = report->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                report->owner != XCB_WINDOW_NONE;
    }
    std::free(e);
  }
  // The server went away: nothing more will be learned.
  if (xcb_connection_has_error(connection_)) stop();
  if (present == present_) return;
  // Stored before the signal, so a slot calling Present() sees the new state.
  present_ = present;
  emit presentChanged(present);
}

}  // namespace vellumor
