#include "ui/ScreenReaderNames.h"

#include <QToolButton>

#include "platform/editor/MemoEditor.h"
#include "ui/Controls.h"
#include "ui/Unit1.h"

namespace vellumor {

void NameForScreenReaders(TForm1& form) {
  form.JvMemo1->setAccessibleName(QStringLiteral("Text"));
  form.SpeedButton1->setAccessibleName(form.SpeedButton1->toolTip());
  // The caption's padding only lines it up on the screen.
  form.cbClipAutoOnOff->setAccessibleName(form.cbClipAutoOnOff->text().simplified());
  form.pnlCount->setAccessibleDescription(QStringLiteral("Counts"));
  form.pnlCount->SetAccessibleAsLabel(true);
}

}  // namespace vellumor
