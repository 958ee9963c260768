#pragma once

namespace vellumor {

class TForm1;

// The main window's controls keep their designed sizes; a face wider than the
// one they were sized for is narrowed until each caption fits.
void FitCaptions(TForm1& form);

}  // namespace vellumor
