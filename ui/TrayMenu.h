#pragma once

namespace vellumor {

class TForm1;

// The main window's components for the notification area: ActionList1 with
// its actions, the icon's menu MinMaxMenu, and the icon JvTrayIcon1.
void CreateTrayComponents(TForm1& form);

}  // namespace vellumor
