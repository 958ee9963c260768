#pragma once

#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/WindowBenchSupport.h"
#include "core/ClipboardAccess.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/session/QtClock.h"

namespace vellumor {
class TForm1;
class MemoEditor;
}  // namespace vellumor

namespace vellumor::bench {

// The main window as the program makes it, with its dialog, on the real X
// clipboard and a settings folder of its own, its editor's paints and
// changes counted. What "settled" means is the benchmark's own.
class EditorWindow {
 public:
  using Clock = std::chrono::steady_clock;

  // Timed: `reported` is set when another program's copy is reported, ahead
  // of the window's own handlers, so that a pick-up's clock starts there.
  enum class CopyReports { Untimed, Timed };

  explicit EditorWindow(CopyReports reports = CopyReports::Untimed);
  virtual ~EditorWindow();
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  bool Show();

  // Runs the event loop until the editor holds its text and has painted
  // since `since`; false if that did not come in time.
  virtual bool Settled(int since) = 0;

  // The state before each click: the editor holds `text` and has painted
  // it, the focus is on the button (a click gives it the focus).
  bool Prepare(const std::u16string& text);

  int Paints() const { return paints_.paints; }
  Clock::time_point LastPaint() const { return paints_.last; }
  // The paints counted when the editor's document was last built whole.
  int PaintsWhenBuilt() const { return paintsWhenBuilt_; }
  std::uint32_t Id() const;

  QtClipboard clipboard;
  QtClock clock;
  std::unique_ptr<TForm1> form;
  MemoEditor* editor = nullptr;
  int changes = 0;
  Clock::time_point changed;
  Clock::time_point reported;

 private:
  QTemporaryDir settings_;
  // The pick-up reads as the program's does, not through the clipboard's
  // own blocking read.
  std::unique_ptr<ClipboardReader> reader_;
  PaintCounter paints_;
  int paintsWhenBuilt_ = 0;
};

}  // namespace vellumor::bench
