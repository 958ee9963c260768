#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// Measures a window's responsiveness the way a window manager does: sends it
// _NET_WM_PING (a WM_PROTOCOLS client message) and times how long the answer
// takes to come back to the root window. Runs on a connection and thread of
// its own, so that it keeps measuring while the window's own thread is busy.
namespace vellumor::testing {

class WmPinger {
 public:
  // Pings window (a top-level client window) every intervalMs after each
  // answer, until Stop().
  explicit WmPinger(uint32_t window, int intervalMs = 20) : window_(window), interval_(intervalMs) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    protocols_ = Intern("WM_PROTOCOLS");
    ping_ = Intern("_NET_WM_PING");
    // The answer is sent to the root window with StructureNotify.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    thread_ = std::thread([this] { Run(); });
  }
  ~WmPinger() {
    Stop();
    if (c_) xcb_disconnect(c_);
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Round trips in milliseconds; a ping still unanswered at Stop counts with
  // the time it had waited by then.
  std::vector<double> Latencies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latencies_;
  }
  double Worst() const {
    const std::vector<double> l = Latencies();
    return l.empty() ? -1 : *std::max_element(l.begin(), l.end());
  }
  // The worst wait up to the moment until: pings answered by then count
  // whole, one still waiting then counts with the time it had waited.
  double WorstUntil(std::chrono::steady_clock::time_point until) const {
    std::lock_guard<std::mutex> lock(mutex_);
    double worst = -1;
    for (size_t i = 0; i < sent_.size(); ++i) {
      if (sent_[i] >= until) break;
      const double upTo = std::chrono::duration<double, std::milli>(until - sent_[i]).count();
      worst = std::max(worst, std::min(latencies_[i], upTo));
    }
    return worst;
  }
  double Median() const {
    std::vector<double> l = Latencies();
    if (l.empty()) return -1;
    std::nth_element(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(l.size() / 2), l.end());
    return l[l.size() / 2];
  }
  // The median of the waits up to until, counted as WorstUntil counts them.
  double MedianUntil(std::chrono::steady_clock::time_point until) const {
    std::vector<double> l;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < sent_.size() && sent_[i] < until; ++i)
        l.push_back(std::min(latencies_[i],
                             std::chrono::duration<double, std::milli>(until - sent_[i]).count()));
    }
    if (l.empty()) return -1;
    std::nth_element(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(l.size() / 2), l.end());
    return l[l.size() / 2];
  }
  // Answered pings.
  int Answered() const { return answered_; }

 private:
  using Clock = std::chrono::steady_clock;

  xcb_atom_t Intern(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }

  void Record(Clock::time_point sent) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    std::lock_guard<std::mutex> lock(mutex_);
    latencies_.push_back(ms);
    sent_.push_back(sent);
  }

  void Run() {
    uint32_t seq = 1;
    while (!stop_) {
      xcb_client_message_event_t m{};
      m.response_type = XCB_CLIENT_MESSAGE;
      m.format = 32;
      m.window = window_;
      m.type = protocols_;
      m.data.data32[0] = ping_;
      m.data.data32[1] = seq;
      m.data.data32[2] = window_;
      xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
      xcb_flush(c_);
      const Clock::time_point sent = Clock::now();
      bool answered = false;
      while (!answered && !stop_) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
          if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto* r = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (r->window == root_ && r->data.data32[0] == ping_ && r->data.data32[1] == seq)
              answered = true;
          }
          std::free(e);
        }
        if (xcb_connection_has_error(c_)) return;
        if (!answered) {
          pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
          poll(&fd, 1, 5);
        }
      }
      Record(sent);
      if (answered) ++answered_;
      ++seq;
      // The next ping an interval after this answer, or none once stopped.
      std::unique_lock<std::mutex> lock(mutex_);
      stopped_.wait_for(lock, std::chrono::milliseconds(interval_),
                        [this] { return stop_.load(); });
    }
  }

  uint32_t window_;
  int interval_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t protocols_ = XCB_NONE;
  xcb_atom_t ping_ = XCB_NONE;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<double> latencies_;
  std::vector<Clock::time_point> sent_;
  std::thread thread_;
};

// One _NET_WM_PING round trip to a window: true once its program has
// answered, that is, has handled every X event that reached it before the
// ping.
inline bool PingAnswered(uint32_t window, int timeoutMs = 10000) {
  WmPinger ping(window, 1000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (ping.Answered() == 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd none{-1, 0, 0};
    poll(&none, 0, 2);
  }
  return ping.Answered() > 0;
}

}  // namespace vellumor::testing
