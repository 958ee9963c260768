#include "platform/ClipboardMonitor.h"

#include <QClipboard>
#include <QGuiApplication>

#include "platform/ErrorBox.h"

namespace vellumor {

ClipboardMonitor::ClipboardMonitor(ClipboardAccess& clipboard, QObject* parent)
    : QObject(parent), clipboard_(clipboard) {
  connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) reported();
  });
}

void ClipboardMonitor::reported() {
  if (!enabled_) return;
  // Our own write is reported either from inside it (X11 does so) or later
  // from the queue, when we still own what we put there.
  if (clipboard_.writing() || clipboard_.ownsClipboard()) return;
  Guarded([this] { emit changed(); });
}

}  // namespace vellumor
