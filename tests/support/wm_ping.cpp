// Asks a window whether its program has caught up, the way a window manager
// does: sends it _NET_WM_PING and waits for the answer, which the program
// gives from its event loop once it has handled everything that came
// before. For the shell tests, as a sync point before a check that
// something did not happen.
//   wm_ping WINDOW [SECONDS]   exit status 0 once answered, 1 if not in time

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_NONE;
  std::free(r);
  return a;
}

bool Answered(xcb_connection_t* c, xcb_window_t root, xcb_atom_t ping) {
  bool answered = false;
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
      answered = answered || (m->window == root && m->data.data32[0] == ping);
    }
    std::free(e);
  }
  return answered;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wm_ping WINDOW [SECONDS]\n");
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t protocols = Intern(c, "WM_PROTOCOLS");
  const xcb_atom_t ping = Intern(c, "_NET_WM_PING");
  // The answer goes to the root window with StructureNotify.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = window;
  m.type = protocols;
  m.data.data32[0] = ping;
  m.data.data32[1] = XCB_CURRENT_TIME;
  m.data.data32[2] = window;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
  xcb_flush(c);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Answered(c, root, ping)) return 0;
    if (xcb_connection_has_error(c)) return 1;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&fd, 1, 50);
  }
  return 1;
}
