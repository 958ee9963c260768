#pragma once

namespace vellumor {

class TForm1;

// The main window's keyboard: Enter on a focused button and the shortcuts of
// the five case buttons.
void ConnectKeyboard(TForm1& form);

}  // namespace vellumor
