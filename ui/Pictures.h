#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

namespace vellumor {

// The pictures of the main window, drawn here rather than loaded from files so
// that every one of them is our own and scales with the device pixel ratio.
enum ImageListIndex : int {
  kPictureClipboard = 0,
  kPictureHouse = 1,
  kPictureDocumentCross = 2,
  kPictureEnvelope = 3,
  kPictureListMinus = 4,
  kImageListCount = 5,
};

// One 16 x 16 picture of ImageList, transparent around the drawing.
QPixmap ImageListPicture(int index, qreal devicePixelRatio = 1.0);

// The same picture for a button: drawn for ordinary and double-density
// screens, so that it stays sharp where Qt scales the window.
QIcon ImageListIcon(int index);

// The icon theme's name of the application icon, as installed.
inline constexpr const char* kApplicationIconName = "vellumor";

// The application icon: a sheet of vellum with "Aa" on it, at the sizes the
// window frame, the banner and the notification area ask for, carrying
// kApplicationIconName as its name.
QIcon ApplicationIcon();
QPixmap ApplicationPicture(int size, qreal devicePixelRatio = 1.0);
// Draws it into the square (0, 0, size, size); with textAsOutlines the
// letters are shapes, for a drawing that must not depend on fonts (SVG).
void PaintApplicationPicture(QPainter& painter, qreal size, bool textAsOutlines = false);

// While one lives, the application icon's pixels are painted on a thread of
// their own, and the icon takes them from there when they are first asked
// for: the main thread builds the window meanwhile. Made after the
// application and gone before it, as it waits for the thread.
class ApplicationIconAhead {
 public:
  ApplicationIconAhead();
  ~ApplicationIconAhead();
  ApplicationIconAhead(const ApplicationIconAhead&) = delete;
  ApplicationIconAhead& operator=(const ApplicationIconAhead&) = delete;

 private:
  bool owner_ = false;
};

}  // namespace vellumor
