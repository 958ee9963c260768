#pragma once

#include <QIcon>
#include <QObject>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace vellumor {

// JvTrayIcon1: the notification-area icon and hiding the program to it.
class TrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit TrayIcon(QWidget* mainWindow);
  ~TrayIcon() override;

  void SetCurrentIcon(const QIcon& icon);
  void SetPopupMenu(QMenu* menu);

  // True when the main window is on the screen and not minimised.
  bool ApplicationVisible() const;
  void HideApplication();
  void ShowApplication();
  // False when no notification area exists: hiding would leave the program
  // unreachable, so callers minimise normally instead.
  bool Available() const;

 signals:
  // Double click with any button the platform reports.
  void dblClick();
  // Emitted right before the menu opens (MinMaxMenuPopup).
  void menuAboutToShow();

 private:
  QWidget* mainWindow_;
  QSystemTrayIcon* icon_ = nullptr;
};

// Opens a URL through the desktop; tests replace it to record the URL.
using UrlOpener = std::function<void(const QString& url)>;
void OpenUrl(const QString& url);
void SetUrlOpener(UrlOpener opener);  // empty restores QDesktopServices

}  // namespace vellumor
