#pragma once

namespace vellumor {

class TForm1;

// What a screen reader calls the main window's controls that show no caption
// of their own.
void NameForScreenReaders(TForm1& form);

}  // namespace vellumor
