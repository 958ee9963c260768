// The window manager's frame around a window (openbox in a private X
// session): measured, given back after a restore, kept through the states
// that hide it, and a window centred on it.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest/QTest>

#include "platform/window/WindowFrame.h"
#include "tests/support/QtWait.h"
#include "tests/support/WindowManager.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << p.x() << "," << p.y(); }
QT_END_NAMESPACE

namespace vellumor {
namespace {

using testing::Frame;
using testing::ServerGeometry;

// The frame as the window manager has drawn it: the margins the window system
// reports, once they are there.
bool Framed(const QWidget& w) {
  return w.windowHandle() && !w.windowHandle()->frameMargins().isNull() &&
         w.frameGeometry() != w.geometry();
}

class WindowFrameTest : public ::testing::Test {
 protected:
  void ShowFramed(QWidget& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EVENTUALLY(Framed(w));
  }

  QWidget window;
  WindowFrame frame{&window};
};

TEST_F(WindowFrameTest, FrameSizeIsKnownOnceTheWindowManagerHasFramedTheWindow) {
  QSignalSpy changes(&frame, &WindowFrame::frameSizeChanged);
  window.resize(300, 200);
  EXPECT_FALSE(frame.FrameSize().isValid());
  ShowFramed(window);
  const QSize expected = window.frameGeometry().size() - window.geometry().size();
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EVENTUALLY_EQ(frame.FrameSize(), expected);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.front().front().toSize(), expected);
  // A resize of the client does not change the frame around it.
  window.resize(340, 230);
  ASSERT_EVENTUALLY_EQ(ServerGeometry(window).size(), QSize(340, 230));
  DeliverPendingEvents();
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(Frame(window), frame.Frame());
}

// The outer size is kept at its minimum with the frame the window really
// gets, the guess standing in only until it is measured.
TEST_F(WindowFrameTest, TheOuterMinimumFollowsTheMeasuredFrame) {
  const QSize outer(425, 420);
  const QSize guess(16, 39);
  frame.KeepOuterSizeAtLeast(outer, guess);
  EXPECT_EQ(window.minimumSize(), outer - guess);
  window.resize(500, 450);
  ShowFramed(window);
  ASSERT_EVENTUALLY(frame.FrameSize().isValid());
  EXPECT_EQ(window.minimumSize(), outer - frame.FrameSize());
  window.resize(100, 100);
  EXPECT_EVENTUALLY_EQ(Frame(window).size(), outer);
}

// The frame, not the client, lands on a restored rectangle, also where the
// window manager would have placed a new window elsewhere.
TEST_F(WindowFrameTest, ARestoredFrameIsWhereTheFrameGoes) {
  const struct {
    const char* what;
    QRect frame;
  } cases[] = {
      {"near the top left", QRect(40, 30, 420, 380)},
      {"in the middle", QRect(200, 150, 500, 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget w;
    WindowFrame f(&w);
    f.RestoreFrame(c.frame);
    EXPECT_EQ(f.NormalFrame(), c.frame);
    ShowFramed(w);
    EXPECT_EVENTUALLY_EQ(Frame(w), c.frame);
    EXPECT_EQ(f.NormalFrame(), c.frame);
  }
}

// A maximised or hidden window shows nothing of its normal frame; the frame
// it had is what stays its normal one.
TEST_F(WindowFrameTest, TheNormalFrameSurvivesMaximisingAndHiding) {
  window.resize(320, 240);
  window.move(120, 90);
  ShowFramed(window);
  const QRect normal = Frame(window);
  EXPECT_EQ(frame.NormalFrame(), normal);

  window.showMaximized();
  ASSERT_EVENTUALLY(window.isMaximized() && Frame(window) != normal);
  EXPECT_EQ(frame.NormalFrame(), normal);

  window.hide();
  EXPECT_EQ(frame.NormalFrame(), normal);
}

TEST_F(WindowFrameTest, AStateGivenForTheShowComesOnceTheWindowHasAppeared) {
  const struct {
    const char* what;
    Qt::WindowStates state;
    const char* netWmState;
  } cases[] = {
      {"minimised", Qt::WindowMinimized, "_NET_WM_STATE_HIDDEN"},
      {"minimised from maximised", Qt::WindowMinimized | Qt::WindowMaximized,
       "_NET_WM_STATE_MAXIMIZED_VERT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget w;
    w.resize(300, 200);
    WindowFrame f(&w);
    f.SetStateWhenShown(c.state);
    w.show();
    EXPECT_EVENTUALLY(w.isMinimized());
    EXPECT_EVENTUALLY(testing::NetWmState(w).contains("_NET_WM_STATE_HIDDEN"));
    EXPECT_EVENTUALLY(testing::NetWmState(w).contains(c.netWmState));
    EXPECT_EQ(w.windowState(), c.state);
  }
}

// The window is centred on its real frame, not on the guess made before the
// window manager had framed it; without an owner, on the screen.
TEST_F(WindowFrameTest, ACentredWindowIsCentredOnItsRealFrame) {
  window.resize(500, 420);
  window.move(150, 100);
  ShowFramed(window);
  for (const bool withOwner : {true, false}) {
    SCOPED_TRACE(withOwner ? "over its owner" : "over the screen");
    QDialog dialog(withOwner ? &window : nullptr);
    dialog.setFixedSize(270, 231);
    WindowFrame f(&dialog);
    f.CentreOver(withOwner ? &window : nullptr);
    dialog.show();
    ASSERT_EVENTUALLY(Framed(dialog));
    const QRect area = withOwner ? window.frameGeometry() : dialog.screen()->geometry();
    const auto centred = [&] {
      const QRect d = dialog.frameGeometry();
      return QPoint(area.left() + (area.width() - d.width()) / 2,
                    area.top() + (area.height() - d.height()) / 2);
    };
    EXPECT_EVENTUALLY_EQ(dialog.frameGeometry().topLeft(), centred());
  }
}

// Once centred, the window is the user's to move: it is not pulled back.
TEST_F(WindowFrameTest, CentringEndsOnceDone) {
  window.resize(500, 420);
  window.move(150, 100);
  ShowFramed(window);
  QDialog dialog(&window);
  dialog.setFixedSize(270, 231);
  WindowFrame f(&dialog);
  f.CentreOver(&window);
  dialog.show();
  ASSERT_EVENTUALLY(Framed(dialog));
  const QPoint moved(20, 25);
  dialog.move(moved);
  EXPECT_EVENTUALLY_EQ(dialog.frameGeometry().topLeft(), moved);
  // Once the window manager has made the move and what it said before has
  // been handled, a pull back would have been asked for, and would show at
  // once.
  ASSERT_EVENTUALLY_EQ(ServerGeometry(dialog), dialog.geometry());
  DeliverPendingEvents();
  EXPECT_EQ(dialog.frameGeometry().topLeft(), moved);
}

}  // namespace
}  // namespace vellumor
