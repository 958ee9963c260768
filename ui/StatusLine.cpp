#include "ui/StatusLine.h"

#include "core/TextStats.h"
#include "platform/editor/MemoEditor.h"
#include "ui/Controls.h"
#include "ui/Unit1.h"

namespace vellumor {

void CreateStatusLine(TForm1& form) { form.pnlCount = Named<TPanel>("pnlCount", &form); }

void RefreshStatusLine(TForm1& form) {
  // Counting needs no copy of a text that may be a whole document.
  form.pnlCount->SetCaption(QString::fromStdU16String(StatusText(form.JvMemo1->textView())));
}

}  // namespace vellumor
