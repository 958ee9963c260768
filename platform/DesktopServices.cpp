/*
 * Routes URLs through one process-wide opener, which starts out empty and so leaves them to
 * QDesktopServices.
 */
#include "platform/DesktopServices.h"

#include <QDesktopServices>
#include <QUrl>

namespace vellumor {

namespace {
UrlOpener& Opener() {
  static UrlOpener opener;
  return opener;
}
}  // namespace

void OpenUrl(const QString& url) {
  if (Opener())
    Opener()(url);
  else
    QDesktopServices::openUrl(QUrl(url));
}

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

}  // namespace vellumor
