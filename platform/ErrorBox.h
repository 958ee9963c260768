#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace vellumor {

// Message with "." appended when its last character is above U+002E.
QString ErrorBoxMessage(const QString& message);
// The program file's name up to its first full stop, letters after the
// first lower-cased ("Vellumor").
QString ErrorBoxCaption();

// Shows the application error box (error icon, OK). Tests replace the shower
// to record instead of opening a modal box.
void ShowErrorBox(const QString& message);
using ErrorBoxShower = std::function<void(const QString& caption, const QString& message)>;
void SetErrorBoxShower(ErrorBoxShower shower);  // empty restores the real box

// Runs a handler; any escaping exception is shown in the error box and never
// reaches Qt.
void Guarded(const std::function<void()>& handler) noexcept;

}  // namespace vellumor
