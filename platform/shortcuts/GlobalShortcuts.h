#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>

namespace vellumor {

// One shortcut per case mode, in the order of the case buttons.
inline constexpr int kGlobalShortcutCount = 5;
using GlobalShortcutKeys = std::array<QKeySequence, kGlobalShortcutCount>;

// What became of one shortcut when the keys were set.
enum class ShortcutGrab {
  Grabbed,        // the key converts from now on
  Off,            // no key was given
  HeldElsewhere,  // another program holds the same key
  SameAsAnother,  // an earlier mode has the same key already
  NotPossible,    // the key has no place on this keyboard or desktop
};
using ShortcutGrabs = std::array<ShortcutGrab, kGlobalShortcutCount>;

// How one conversion in place ended.
enum class RoundEnd {
  Pasted,         // the selection was replaced by its conversion
  ToClipboard,    // a terminal: the conversion was put on the clipboard
  NothingToTake,  // nothing selected (or a field that gives nothing away)
  NoTarget,       // no window of another program has the focus
};

// Keys that convert the selection of the program that has the focus, in
// place, while any program is in front. The conversion itself is the
// caller's: the desktop only takes the text and puts the result back.
class GlobalShortcuts : public QObject {
  Q_OBJECT
 public:
  using Convert = std::function<std::u16string(int mode, std::u16string text)>;

  using QObject::QObject;
  ~GlobalShortcuts() override = default;

  // Replaces every key held so far.
  virtual ShortcutGrabs SetKeys(const GlobalShortcutKeys& keys) = 0;
  virtual void SetConvert(Convert convert) = 0;
  // As if the key of mode had just been pressed and released.
  virtual RoundEnd ConvertInPlace(int mode) = 0;
  // True while a round runs, and afterwards as long as the clipboard holds
  // what a round left there (its result, or the user's own data given back
  // by us). Clipboard changes seen then are the round's, not the user's.
  virtual bool ClipboardIsRounds() = 0;

 signals:
  // Something the user should hear of, for the notification area.
  void notice(const QString& text);
  void roundEnded(int mode, vellumor::RoundEnd end);
};

// The keys on this desktop; a stand-in that grabs nothing where no X server
// is reachable, and on Windows.
std::unique_ptr<GlobalShortcuts> OpenGlobalShortcuts();

// Whether this build offers global shortcuts at all. The keys are X11's for
// now: the Windows build has none, and no menu offers them there.
bool GlobalShortcutsOffered();

// Empty on an X11 session. Under Wayland: that the keys act only while an X11
// window has the focus, and the desktop's own route.
QString GlobalShortcutsSessionNote();

// Ctrl+Alt+1 to Ctrl+Alt+5.
GlobalShortcutKeys DefaultGlobalShortcutKeys();

}  // namespace vellumor
