/*
 * Measures the room each captioned control has, then later narrows fonts to those stored widths.
 * The two steps are separate so that a resize in between does not change the measure.
 */
#include "ui/CaptionFitting.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <initializer_list>

#include "ui/Controls.h"
#include "ui/Unit1.h"

namespace vellumor {

// Every listed control must exist by now. JvLabel1 gets its width in AlignLinkBar, so measure
// after that.
std::vector<CaptionRoom> CaptionRooms(TForm1& form) {
  std::vector<CaptionRoom> rooms;
  for (QWidget* control : std::initializer_list<QWidget*>{
           form.Label10, form.Label9, form.cbClipAutoOnOff, form.cbOnTop, form.btnSentence,
           form.btnLower, form.btnUpper, form.btnTitle, form.btnToggle, form.Button1,
           form.btnClipFormat, form.btnExclusion, form.JvLabel1, form.JvLabel2}) {
    rooms.push_back({control, CaptionArea(control).width()});
  }
  // Its text stays inside the frame drawn around it and "Clipboard".
  rooms.push_back({form.cbAutoVellumor,
                   CaptionArea(form.cbAutoVellumor, form.Bevel2->geometry().right() - 1).width()});
  return rooms;
}

void FitCaptions(const std::vector<CaptionRoom>& rooms) {
  for (const CaptionRoom& caption : rooms) FitCaptionTo(caption.control, caption.room);
}

}  // namespace vellumor
