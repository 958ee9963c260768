/*
 * Times a program from launch to its first viewable window over a private X connection, and counts
 * how often a process's threads were switched. The timing subscribes to the root window before
 * launch, finds the window by process id, then waits for it to become viewable; the same event
 * loop afterwards waits for the window to leave the client list. The switch counting is separate:
 * two ContextSwitches readings, the earlier one first, go to WakeUps, which turns them into one
 * number.
 */
#include "bench/ProgramRun.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vellumor::bench {
namespace {

// The 0 asks the server to create the atom if no client has named it yet. Without a reply the
// result is XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// The request length is in 32-bit units, so at most 4096 windows are read. The reply's length is
// in bytes, hence the division by 4: 12 bytes are 3 windows. A failed request gives an empty list.
std::vector<xcb_window_t> WindowList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t list) {
  std::vector<xcb_window_t> out;
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096),
                                   nullptr);
  if (r) {
    const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    out.assign(w, w + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

long long WindowPid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom) {
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                   nullptr);
  long long pid = -1;
  // A window without the property yields a reply of length 0, so the length is tested before the
  // value is read; -1 matches no started process.
  if (r && xcb_get_property_value_length(r) == 4)
    pid = *static_cast<const uint32_t*>(xcb_get_property_value(r));
  std::free(r);
  return pid;
}

bool Viewable(xcb_connection_t* c, xcb_window_t w) {
  auto* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  // Viewable is stricter than mapped: the ancestors must be mapped too, including a frame the
  // window manager puts around the window.
  const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(r);
  return v;
}

}  // namespace

double MsToWindowMapped(const QString& program, int timeoutMs) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    // xcb_connect returns an object even on failure, and it still has to be released.
    xcb_disconnect(c);
    return -1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST");
  const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
  const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Selected and flushed before the launch, so that no change of the client list can slip by
  // unreported.
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
  xcb_flush(c);

  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  process.start(program, {});
  if (!process.waitForStarted(5000)) {
    xcb_disconnect(c);
    return -1;
  }
  const long long pid = process.processId();
  const auto deadline = t0 + std::chrono::milliseconds(timeoutMs);
  xcb_window_t window = XCB_WINDOW_NONE;
  double ms = -1;
  auto check = [&] {
    if (window == XCB_WINDOW_NONE) {
      for (xcb_window_t w : WindowList(c, root, clientList)) {
        // By the process alone: the X server hands a new program the window
        // ids of one that has just gone, and the window manager may still
        // list the old window under the same id.
        if (WindowPid(c, w, pidAtom) != pid) continue;
        window = w;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Events are requested before the state is queried below: a window mapped earlier shows in
        // the query, one mapped later sends a MapNotify.
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
        break;
      }
    }
    if (window != XCB_WINDOW_NONE && Viewable(c, window))
      ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  // Runs the event loops until done() or the deadline; true when done.
  const auto until = [&](auto done, Clock::time_point by) {
    while (!done() && Clock::now() < by) {
      QCoreApplication::processEvents();
      bool report = false;
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY || type == XCB_MAP_NOTIFY) report = true;
        std::free(e);
      }
      if (report) check();
      // The wait is capped at 1 ms because Qt's events do not wake this descriptor, and neither do
      // X events that xcb has already queued while reading a reply.
      if (!done()) ::poll(&fd, 1, 1);
    }
    return done();
  };
  until([&] { return ms >= 0; }, deadline);
  process.kill();
  process.waitForFinished(5000);
  // The next run starts once the window manager has let this window go.
  if (window != XCB_WINDOW_NONE) {
    const auto listed = [&] {
      const std::vector<xcb_window_t> now = WindowList(c, root, clientList);
      return std::find(now.begin(), now.end(), window) != now.end();
    };
    // This wait has its own five seconds, apart from timeoutMs, and running out of them leaves the
    // result unchanged.
    until([&] { return !listed(); }, Clock::now() + std::chrono::seconds(5));
  }
  xcb_disconnect(c);
  return ms;
}

ThreadSwitches ContextSwitches(long long pid) {
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  ThreadSwitches switches;
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    std::ifstream in(tasks.filePath(tid + QStringLiteral("/status")).toStdString());
    std::string line;
    long sum = 0;
    while (std::getline(in, line)) {
      // The match must be at the start of the line, as the second name contains the first.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        sum += std::stol(line.substr(line.find(':') + 1));
    }
    switches[tid.toLong()] = sum;
  }
  return switches;
}

// A thread new in the second reading counts from 0. For example, before {10: 5, 11: 7} and after
// {10: 9, 12: 3} give 4 + 3, plus 1 for the gone thread 11, so 8.
long WakeUps(const ThreadSwitches& before, const ThreadSwitches& after) {
  long wakeUps = 0;
  for (const auto& [tid, count] : after) {
    const auto was = before.find(tid);
    wakeUps += count - (was == before.end() ? 0 : was->second);
  }
  for (const auto& [tid, count] : before)
    if (!after.count(tid)) ++wakeUps;
  return wakeUps;
}

}  // namespace vellumor::bench
