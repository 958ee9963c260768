#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/shortcuts/GlobalShortcuts.h"

class QSocketNotifier;

namespace vellumor {

class X11Link;
class X11Selections;
struct FocusedWindow;
struct SelectionContent;

// The shortcuts as passive key grabs on the root window, on a connection of
// our own; the conversion in place takes the selection (PRIMARY when the
// focused program owns it, else by a synthetic Ctrl+C), pastes the result by
// a synthetic Ctrl+V and gives the clipboard's previous content back.
class X11GlobalShortcuts : public GlobalShortcuts {
 public:
  // nullptr when no X server can be reached (or it lacks XFixes).
  static std::unique_ptr<X11GlobalShortcuts> Open();
  ~X11GlobalShortcuts() override;

  ShortcutGrabs SetKeys(const GlobalShortcutKeys& keys) override;
  void SetConvert(Convert convert) override { convert_ = std::move(convert); }
  RoundEnd ConvertInPlace(int mode) override;
  bool ClipboardIsRounds() override;

 private:
  struct Grab {
    std::uint8_t key = 0;
    std::uint16_t modifiers = 0;
  };
  explicit X11GlobalShortcuts(std::unique_ptr<X11Link> link);
  void OnEvent(const void* event);
  void Ungrab();
  ShortcutGrab GrabOne(int mode, const QKeySequence& keys);
  void ReleaseKeys(std::uint8_t key);
  RoundEnd Round(int mode);
  RoundEnd IntoTerminal(int mode, bool fromPrimary);
  std::optional<std::u16string> TakeSelection(bool fromPrimary);
  bool PutResult(std::u16string_view result);

  std::unique_ptr<X11Link> link_;
  std::unique_ptr<X11Selections> selections_;
  QSocketNotifier* notifier_ = nullptr;
  std::array<Grab, kGlobalShortcutCount> grabs_{};
  Convert convert_;
  bool inRound_ = false;
  bool roundAsked_ = false;
  int foreignCopies_ = 0;  // owners of the clipboard other than us, so far
};

}  // namespace vellumor
