#pragma once

namespace vellumor {

class TForm1;

// The maker's addresses; the link bar builds its URLs from these.
inline constexpr const char* kFeedbackAddress = "feedback@vellumor.example";
inline constexpr const char* kHomePageUrl = "https://vellumor.example/";

// The strip along the bottom of the main window: pnlBottom with the two mail
// links and the home button (SpeedButton1).
void CreateLinkBar(TForm1& form);
// The mail links open a message to the maker; the home button stays with the
// form's btnWWWClick.
void ConnectMailLinks(TForm1& form);
// The feedback link and the home button keep to the bar's right edge.
void AlignLinkBar(TForm1& form);

}  // namespace vellumor
