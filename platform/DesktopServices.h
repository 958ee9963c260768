#pragma once

#include <QString>
#include <functional>

namespace vellumor {

// Hands a URL to the desktop (mail program, browser); the result is ignored.
// Tests replace the opener to record the URL instead.
using UrlOpener = std::function<void(const QString& url)>;
void OpenUrl(const QString& url);
void SetUrlOpener(UrlOpener opener);  // empty restores QDesktopServices

}  // namespace vellumor
