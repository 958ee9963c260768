// The global shortcuts of the real program, as a user's desktop sees them:
// the time from letting go of the key to the converted text in a Qt line
// edit of another program, whether the clipboard held before (text and
// picture, in turn) is given back byte for byte, and whether any key is left
// held down after 100 rounds. Ends with its goal lines.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/GoalLine.h"

namespace vellumor::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 100;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The keyboard and the clipboard's owner, on a connection of our own.
class Desk {
 public:
  Desk() : c_(xcb_connect(nullptr, nullptr)), symbols_(xcb_key_symbols_alloc(c_)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 9, "CLIPBOARD"), nullptr);
    clipboard_ = atom->atom;
    std::free(atom);
  }
  ~Desk() {
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(c_);
  }
  xcb_keycode_t Key(std::uint32_t keysym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
  }
  // Ctrl+Alt+digit pressed and let go; returns the moment the last key is up.
  Clock::time_point Shortcut(char digit) {
    const xcb_keycode_t keys[] = {Key(0xffe3), Key(0xffe9), Key(static_cast<std::uint32_t>(digit))};
    for (const xcb_keycode_t k : keys) Fake(XCB_KEY_PRESS, k);
    for (int i = 2; i >= 0; --i) Fake(XCB_KEY_RELEASE, keys[i]);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return Clock::now();
  }
  int KeysDown() {
    auto* reply = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr);
    int down = 0;
    for (int i = 0; reply && i < 32; ++i) down += __builtin_popcount(reply->keys[i]);
    std::free(reply);
    return down;
  }
  xcb_window_t Owner() {
    auto* reply =
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
  }
  // True when another client holds Ctrl+Alt+1 already: the program is up.
  bool ShortcutHeld() {
    const xcb_keycode_t one = Key('1');
    const std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    xcb_generic_error_t* error = xcb_request_check(
        c_,
        xcb_grab_key_checked(c_, 0, root_, mods, one, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error == nullptr) xcb_ungrab_key(c_, one, root_, mods);
    std::free(error);
    xcb_flush(c_);
    return error != nullptr;
  }

 private:
  void Fake(std::uint8_t type, xcb_keycode_t key) {
    xcb_test_fake_input(c_, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  xcb_connection_t* c_;
  xcb_key_symbols_t* symbols_;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE;
};

QByteArray Png() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(QColor(200, 30, 90, 200));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

bool Copy(Desk& desk, const QByteArray& data, const char* target) {
  const xcb_window_t before = desk.Owner();
  QProcess xclip;
  xclip.setStandardOutputFile(QProcess::nullDevice());
  xclip.setStandardErrorFile(QProcess::nullDevice());
  xclip.start("xclip", {"-selection", "clipboard", "-i", "-t", target});
  xclip.write(data);
  xclip.closeWriteChannel();
  xclip.waitForFinished(10000);
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until) {
    const xcb_window_t now = desk.Owner();
    if (now != XCB_NONE && now != before) return true;
  }
  return false;
}

QByteArray Paste(const char* target) {
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-o", "-t", target});
  xclip.waitForFinished(10000);
  return xclip.readAllStandardOutput();
}

// Reads the target's lines until one is line; false after timeoutMs.
bool WaitForLine(QProcess& target, const QByteArray& line, int timeoutMs = 5000) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < until) {
    while (target.canReadLine()) {
      if (target.readLine().chopped(1) == line) return true;
    }
    target.waitForReadyRead(50);
  }
  return false;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(std::lround(p * static_cast<double>(v.size() - 1)))];
}

struct Rounds {
  std::vector<double> latencies;
  int restored = 0;
};

// Each round copies a text or a picture, converts the line by the key and
// waits until the clipboard holds what it held before.
Rounds RunRounds(Desk& desk, QProcess& target) {
  Rounds r;
  const QByteArray png = Png();
  for (int i = 0; i < kRounds; ++i) {
    const bool picture = i % 2 == 1;
    const QByteArray before = picture ? png : QByteArray("before ") + QByteArray::number(i);
    const char* type = picture ? "image/png" : "UTF8_STRING";
    if (!Copy(desk, before, type)) continue;
    const bool upper = i % 2 == 0;
    const auto released = desk.Shortcut(upper ? '3' : '2');
    if (!WaitForLine(target, upper ? "text:BENCH TEXT" : "text:bench text")) continue;
    r.latencies.push_back(Ms(Clock::now() - released));
    const auto until = Clock::now() + std::chrono::seconds(1);
    bool back = false;
    while (!back && Clock::now() < until) back = Paste(type) == before;
    if (back) ++r.restored;
    WaitForLine(target, "selected");
  }
  return r;
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  using namespace vellumor::bench;
  QGuiApplication app(argc, argv);
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(VELLUMOR_PROGRAM);
  Desk desk;
  const auto up = Clock::now() + std::chrono::seconds(20);
  while (!desk.ShortcutHeld() && Clock::now() < up) program.waitForFinished(20);
  QProcess target;
  target.start(VELLUMOR_SHORTCUT_TARGET, {"--again", "Bench Text"});
  if (!WaitForLine(target, "ready", 20000)) {
    std::printf("the target never came up: not measured\n");
    return 1;
  }
  const Rounds rounds = RunRounds(desk, target);
  const int held = desk.KeysDown();
  target.kill();
  target.waitForFinished(5000);
  program.terminate();
  program.waitForFinished(10000);
  std::printf("rounds converted: %zu of %d\n", rounds.latencies.size(), kRounds);
  bool met = true;
  met &= PrintGoalLine(Percentile(rounds.latencies, 0.5), "key release to text, median (ms)", true,
                       10);
  met &=
      PrintGoalLine(Percentile(rounds.latencies, 0.95), "key release to text, p95 (ms)", true, 25);
  met &= PrintGoalLine(rounds.restored, "clipboards given back of 100", false, 100);
  met &= PrintGoalLine(held, "keys left down after 100 rounds", true, 0);
  return met ? 0 : 1;
}
