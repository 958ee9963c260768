/*
 * Builds Panel1 and the controls on it at fixed pixel positions and stores each pointer in the
 * form, where CaptionRooms, ConnectKeyboard and others find them. The five case buttons come from
 * a table whose order is their order down the panel. Panel1 itself gets no geometry here.
 */
#include "ui/ButtonColumn.h"

#include <QCheckBox>
#include <QPushButton>

#include "core/CaseModes.h"
#include "ui/Controls.h"
#include "ui/Pictures.h"
#include "ui/Unit1.h"

namespace vellumor {

void CreateButtonColumn(TForm1& form) {
  TPanel* Panel1 = form.Panel1 = Named<TPanel>("Panel1", &form);
  Panel1->SetRaisedBevel(false);
  // Made before its siblings: Qt stacks later children higher, so the frame stays under the
  // Clipboard button and the check box.
  form.Bevel2 = Named<TBevel>("Bevel2", Panel1);
  form.Bevel2->setGeometry(6, 192, 99, 53);
  struct CaseButton {
    QPushButton** button;
    const char* name;
    const char* caption;
    int tag;
  };
  const CaseButton caseButtons[] = {
      {&form.btnSentence, "btnSentence", "Sentence case", kSentenceCase},
      {&form.btnLower, "btnLower", "lower case", kLowerCase},
      {&form.btnUpper, "btnUpper", "UPPER CASE", kUpperCase},
      {&form.btnTitle, "btnTitle", "Title Case", kTitleCase},
      {&form.btnToggle, "btnToggle", "tOgGle cAsE", kToggleCase},
  };
  // Tops run 6, 37, 68, 99, 130, so the last button ends above Clear at 161. A sixth row would
  // land on it.
  int top = 6;
  for (const CaseButton& b : caseButtons) {
    QPushButton* button = Named<QPushButton>(b.name, QString::fromLatin1(b.caption), Panel1);
    button->setProperty("Tag", b.tag);
    button->setGeometry(15, top, 83, 25);
    *b.button = button;
    top += 31;
  }
  // Ownership goes to Panel1 as parent; the form keeps plain pointers.
  const auto pictureButton = [Panel1](const char* name, const char* caption, int picture,
                                      const QRect& geometry) {
    QPushButton* button = Named<QPushButton>(name, QString::fromLatin1(caption), Panel1);
    button->setIcon(ImageListIcon(picture));
    button->setIconSize(QSize(16, 16));
    button->setGeometry(geometry);
    return button;
  };
  form.btnClipFormat =
      pictureButton("btnClipFormat", "Clipboard", kPictureClipboard, QRect(16, 196, 81, 25));
  form.cbAutoVellumor = Named<QCheckBox>("cbAutoVellumor", QStringLiteral("Auto change "), Panel1);
  form.cbAutoVellumor->setGeometry(24, 226, 95, 17);
  form.btnExclusion =
      pictureButton("btnExclusion", "Exclude", kPictureListMinus, QRect(16, 251, 81, 25));
  form.Button1 = pictureButton("Button1", "Clear", kPictureDocumentCross, QRect(16, 161, 81, 25));
}

}  // namespace vellumor
