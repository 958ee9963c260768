#include "platform/StaysOnTop.h"

#include <QWidget>
#include <QWindow>

namespace vellumor {

void SetStaysOnTop(QWidget& window, bool above) {
  // QWidget::setWindowFlag would re-create the native window, which hides it;
  // the window handle's flag only changes the window manager's stacking state.
  if (QWindow* native = window.windowHandle()) {
    native->setFlag(Qt::WindowStaysOnTopHint, above);
  } else {
    window.setWindowFlag(Qt::WindowStaysOnTopHint, above);
  }
}

}  // namespace vellumor
