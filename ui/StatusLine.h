#pragma once

namespace vellumor {

class TForm1;

// The status line (pnlCount) under the editor, showing the editor's counts.
void CreateStatusLine(TForm1& form);
void RefreshStatusLine(TForm1& form);

}  // namespace vellumor
