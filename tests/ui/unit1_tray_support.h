#pragma once

// Shared by the notification-area tests of the main window: a fixture that
// starts Form1 and Form2 on the system clipboard and counts FormShow runs,
// what the icon's menu shows, and the window manager's view of the window.

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>
#include <functional>
#include <vector>

#include "platform/tray/TrayIcon.h"
#include "tests/platform/tray_test_support.h"
#include "tests/support/QtWait.h"
#include "tests/support/WindowManager.h"
#include "tests/ui/unit1_support.h"
#include "ui/ActionList.h"

namespace vellumor::testing {

// The items the menu shows, in order: captions with their access-key
// markers, separators as "-".
inline QStringList ShownItems(const QMenu& menu) {
  QStringList shown;
  for (const QAction* item : menu.actions()) {
    if (item->isVisible()) shown << (item->isSeparator() ? QStringLiteral("-") : item->text());
  }
  return shown;
}

// One way a minimise command reaches the window.
struct MinimiseWay {
  const char* how;
  std::function<void(TForm1&)> minimise;
};

// Every way the window manager's minimise command reaches the window.
inline std::vector<MinimiseWay> WindowManagerMinimiseWays() {
  return {
      {"xdotool windowminimize", [](TForm1& f) { MinimiseByWindowManager(f); }},
      {"showMinimized", [](TForm1& f) { f.showMinimized(); }},
  };
}

// xdotool words that move the pointer onto the icon's centre.
inline QStringList ToIcon(const TrayIcon& tray) {
  const QPoint c = tray.icon()->geometry().center();
  return {"mousemove", QString::number(c.x()), QString::number(c.y())};
}

// Opens the icon's menu with a right click, as a user does. The tray host
// may still be laying its icons out, so a click that opens nothing is
// repeated.
inline bool OpenMenuFromIcon(const TrayIcon& tray, const QMenu& menu) {
  for (int attempt = 0; attempt < 5 && !menu.isVisible(); ++attempt) {
    RunTool("xdotool", ToIcon(tray) << "click"
                                    << "3");
    if (QTest::qWaitFor([&] { return menu.isVisible(); }, 1000)) return true;
  }
  return menu.isVisible();
}

// A double click on the icon with xdotool's button number ("1" left, "3"
// right), well inside the double-click interval.
inline void DoubleClickIcon(const TrayIcon& tray, const char* button) {
  RunTool("xdotool", ToIcon(tray) << "click"
                                  << "--repeat"
                                  << "2"
                                  << "--delay"
                                  << "60" << button);
}

// Counts the events of one type that reach the objects it filters.
class EventCounter : public QObject {
 public:
  EventCounter(QEvent::Type type, int& count) : type_(type), count_(count) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == type_) ++count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int& count_;
};

class TrayWindowTest : public Unit1Test {
 protected:
  // Form1 and Form2 as the program builds them, Form1 shown and active.
  void StartCounted() {
    Create(clipboard);
    std::function<void()> before = form->BeforeFormShow;
    form->BeforeFormShow = [this, before] {
      ++formShows;
      if (before) before();
    };
    Show();
    placed = form->geometry();
    framed = form->frameGeometry();
  }

  TrayIcon& Tray() const { return *form->JvTrayIcon1; }

  // Hidden to the notification area: no window, no task-bar entry, the icon.
  void ExpectHidden() {
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(Tray().ApplicationVisible());
    EXPECT_EVENTUALLY(!Managed(*form));
    EXPECT_EVENTUALLY(IconEmbeddedInTray());
    // The program has let the keyboard focus go. Until it knows, a menu
    // opened from the icon would close again as the program goes inactive.
    EXPECT_EVENTUALLY(QGuiApplication::focusWindow() == nullptr);
  }
  // Back where it was, as large as it was, activated, FormShow not rerun.
  void ExpectShownWhereItWas() {
    EXPECT_TRUE(Tray().ApplicationVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EVENTUALLY(form->isActiveWindow());
    EXPECT_EVENTUALLY_EQ(form->geometry(), placed);
    EXPECT_EVENTUALLY_EQ(form->frameGeometry(), framed);
    EXPECT_TRUE(Managed(*form));
    EXPECT_EQ(formShows, 1);
  }

  QtClipboard clipboard;
  int formShows = 0;
  QRect placed;
  QRect framed;
};

}  // namespace vellumor::testing
