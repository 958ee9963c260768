#pragma once

namespace vellumor {

class TForm1;

// The column on the main window's right (Panel1): the five case buttons, each
// carrying its mode as "Tag", and below them Clear, Clipboard, Auto change
// and Exclude.
void CreateButtonColumn(TForm1& form);

}  // namespace vellumor
