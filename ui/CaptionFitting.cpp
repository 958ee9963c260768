#include "ui/CaptionFitting.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <initializer_list>

#include "ui/Controls.h"
#include "ui/Unit1.h"

namespace vellumor {

void FitCaptions(TForm1& form) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           form.Label10, form.Label9, form.cbClipAutoOnOff, form.cbOnTop, form.btnSentence,
           form.btnLower, form.btnUpper, form.btnTitle, form.btnToggle, form.Button1,
           form.btnClipFormat, form.btnExclusion, form.JvLabel1, form.JvLabel2}) {
    FitCaption(control);
  }
  // Its text stays inside the frame drawn around it and "Clipboard".
  FitCaption(form.cbAutoVellumor, form.Bevel2->geometry().right() - 1);
}

}  // namespace vellumor
