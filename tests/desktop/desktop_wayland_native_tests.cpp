// On a Wayland session with no X display the program runs as a Wayland
// client, where a program may neither place its window nor keep it on top:
// Keep on Top is disabled and says why, and a stored placement gives the
// window its size only. Run by weston_session.sh without --xwayland.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>

#include "platform/window/WindowSystem.h"
#include "tests/ui/unit1_storage_support.h"

namespace vellumor::testing {
namespace {

class NativeWaylandTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_TRUE(NativeWayland()) << "running on " << QGuiApplication::platformName().toStdString();
  }
  FakeClipboard clipboard;
};

TEST_F(NativeWaylandTest, KeepOnTopIsDisabledAndSaysWhy) {
  TForm1& f = Create(clipboard);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  EXPECT_FALSE(f.cbOnTop->isEnabled());
  EXPECT_FALSE(f.cbOnTop->isChecked());
  EXPECT_TRUE(f.cbOnTop->toolTip().contains(QStringLiteral("Wayland")))
      << f.cbOnTop->toolTip().toStdString();
}

TEST_F(NativeWaylandTest, StoredPlacementGivesTheSizeOnly) {
  // A frame of 600 x 450 at 300, 250 on this 1280 x 1024 output.
  WriteSettings({{"FormVersion", "0"},
                 {"ShowCmd", "1"},
                 {"Flags", "0"},
                 {"PixelsPerInch", "96"},
                 {"MinMaxPos_1280x1024_", "-1,-1,-1,-1"},
                 {"MinMaxPos", "-1,-1,-1,-1"},
                 {"NormPos_1280x1024_", "300,250,900,700"},
                 {"NormPos", "300,250,900,700"},
                 {"cbClipAutoOnOff_Checked", "FALSE"}});
  TForm1& f = Create(clipboard);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const QMargins m = f.windowHandle()->frameMargins();
  EXPECT_EVENTUALLY_EQ(f.size(),
                       QSize(600, 450) - QSize(m.left() + m.right(), m.top() + m.bottom()));
  // The rest of the stored values still apply.
  EXPECT_FALSE(f.cbClipAutoOnOff->isChecked());
}

}  // namespace
}  // namespace vellumor::testing
