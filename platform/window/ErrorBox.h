#pragma once

#include <QString>
#include <functional>

namespace vellumor {

// The application error box: how an error escaping any handler is shown.

// The message with "." appended when the code of its last code unit is above
// U+002E: "abc" and "ok?" get one, "done." "wow!" "(x)" and "" do not.
QString ErrorBoxMessage(const QString& message);
// The application's title: the program file's name (its last path part) up
// to its first full stop, every letter after the first in lower case
// ("VELLUMOR.exe" -> "Vellumor").
QString ErrorBoxCaptionFor(const QString& programFile);
// ErrorBoxCaptionFor(QCoreApplication::applicationFilePath()).
QString ErrorBoxCaption();

// Shows message through ErrorBoxMessage under ErrorBoxCaption(): a modal box
// with the error icon and an OK button, over the active window.
void ShowErrorBox(const QString& message);
// Tests replace the box to record what it would show; both texts arrive as
// they would be displayed. An empty shower restores the real box.
using ErrorBoxShower = std::function<void(const QString& caption, const QString& message)>;
void SetErrorBoxShower(ErrorBoxShower shower);

// Runs a handler. Any exception escaping it is shown in the error box (a
// std::exception by its what(), UTF-8; anything else by a general text) and
// swallowed, so nothing ever propagates into Qt's event handling. Wrap every
// slot and event handler body in it.
void Guarded(const std::function<void()>& handler) noexcept;

}  // namespace vellumor
