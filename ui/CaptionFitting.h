#pragma once

#include <vector>

class QWidget;

namespace vellumor {

class TForm1;

// The main window's controls keep their designed sizes; a face wider than the
// one they were sized for is narrowed until each caption fits. The room is
// taken at the designed sizes, which the window's restored placement may
// change before the narrowing is done.
struct CaptionRoom {
  QWidget* control;
  int room;
};
std::vector<CaptionRoom> CaptionRooms(TForm1& form);
void FitCaptions(const std::vector<CaptionRoom>& rooms);

}  // namespace vellumor
