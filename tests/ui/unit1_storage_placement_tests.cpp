// The main window's placement and the monitor switch across runs, measured
// on the frame the window manager (openbox) puts around the window.

#include <QScreen>
#include <cstdio>

#include "tests/ui/unit1_storage_support.h"

namespace vellumor::testing {
namespace {

// Windows' rectangle text: left, top, right, bottom with right and bottom
// just outside.
std::string RectText(const QRect& r) {
  return std::to_string(r.left()) + "," + std::to_string(r.top()) + "," +
         std::to_string(r.left() + r.width()) + "," + std::to_string(r.top() + r.height());
}

std::vector<StoredValue> Placement(const std::string& showCmd, const std::string& normPos,
                                   const std::string& pixelsPerInch = "96",
                                   const std::string& flags = "0") {
  return {{"FormVersion", "0"},
          {"ShowCmd", showCmd},
          {"Flags", flags},
          {"PixelsPerInch", pixelsPerInch},
          {"MinMaxPos_1280x1024_", "-1,-1,-1,-1"},
          {"MinMaxPos", "-1,-1,-1,-1"},
          {"NormPos_1280x1024_", normPos},
          {"NormPos", normPos},
          {"cbClipAutoOnOff_Checked", "TRUE"}};
}

class PlacementTest : public StorageTest {
 protected:
  // Shown, and framed by the window manager.
  void StartFramed() {
    Start(clipboard);
    ASSERT_EVENTUALLY(Frame(*form).size() != form->size());
  }

  // The size the window has when nothing is restored. (Where the window
  // manager puts it depends on whether the minimum size has reached it
  // before it places the window.)
  QSize DefaultFrameSize() {
    const QString kept = settingsFolder;
    settingsFolder.clear();
    StartFramed();
    EXPECT_EVENTUALLY_EQ(Frame(*form).size(),
                         QSize(TForm1::kMinOuterWidth, TForm1::kMinOuterHeight));
    const QSize size = Frame(*form).size();
    Destroy();
    settingsFolder = kept;
    return size;
  }

  // Not restored: the window manager's place and the usual size.
  void ExpectNotRestored(const QSize& standard, const QPoint& stored) {
    EXPECT_EVENTUALLY_EQ(Frame(*form).size(), standard);
    EXPECT_NE(Frame(*form).topLeft(), stored);
    EXPECT_TRUE(form->screen()->geometry().contains(Frame(*form)));
  }

  // Waits until the frame stands still at where.
  void ExpectFrame(const QRect& where) { EXPECT_EVENTUALLY_EQ(Frame(*form), where); }
};

TEST_F(PlacementTest, PositionAndSizeComeBackExactly) {
  QRect moved;
  Run([&] {
    ASSERT_EVENTUALLY(Frame(*form).size() != form->size());
    // The user moves and sizes the window (through the window manager).
    const QString id = QString::number(form->winId());
    const QPoint from = Frame(*form).topLeft();
    RunTool("xdotool", {"windowmove", id, "150", "120"});
    RunTool("xdotool", {"windowsize", id, "540", "430"});
    ASSERT_EVENTUALLY(form->size() == QSize(540, 430) && Frame(*form).topLeft() != from);
    moved = Frame(*form);
  });
  EXPECT_EQ(ReadBack().Text("NormPos"), RectText(moved));
  EXPECT_EQ(ReadBack().Text("NormPos_1280x1024_"), RectText(moved));

  StartFramed();
  ExpectFrame(moved);
  EXPECT_EQ(form->size(), QSize(540, 430));
  EXPECT_FALSE(form->isMaximized());
  form->close();
  Destroy();
  EXPECT_EQ(ReadBack().Text("NormPos"), RectText(moved));
}

TEST_F(PlacementTest, AStoredRectangleIsTheFrameRectangle) {
  WriteSettings(Placement("1", "200,150,700,600"));
  StartFramed();
  ExpectFrame(QRect(200, 150, 500, 450));
  EXPECT_EQ(form->windowState() & ~Qt::WindowActive, Qt::WindowNoState);
  Destroy();
}

TEST_F(PlacementTest, MaximisedComesBackMaximisedOverItsNormalRectangle) {
  WriteSettings(Placement("3", "200,150,700,600"));
  StartFramed();
  EXPECT_TRUE(form->isMaximized());
  EXPECT_EVENTUALLY(form->geometry().width() == form->screen()->availableGeometry().width());
  // Closed while maximised: the normal rectangle is kept as it was.
  form->close();
  Destroy();
  Stored stored = ReadBack();
  EXPECT_EQ(stored.Text("ShowCmd"), "3");
  EXPECT_EQ(stored.Text("Flags"), "0");
  EXPECT_EQ(stored.Text("NormPos"), "200,150,700,600");

  // Un-maximised, it takes that rectangle.
  StartFramed();
  ASSERT_TRUE(form->isMaximized());
  form->showNormal();
  ExpectFrame(QRect(200, 150, 500, 450));
  form->close();
  Destroy();
  EXPECT_EQ(ReadBack().Text("ShowCmd"), "1");
  EXPECT_EQ(ReadBack().Text("NormPos"), "200,150,700,600");
}

TEST_F(PlacementTest, MaximisedByTheUserSavesTheRectangleItCameFrom) {
  WriteSettings(Placement("1", "200,150,700,600"));
  StartFramed();
  ExpectFrame(QRect(200, 150, 500, 450));
  form->showMaximized();
  EXPECT_EVENTUALLY(form->geometry().width() == form->screen()->availableGeometry().width());
  form->close();
  Destroy();
  EXPECT_EQ(ReadBack().Text("ShowCmd"), "3");
  EXPECT_EQ(ReadBack().Text("NormPos"), "200,150,700,600");
}

TEST_F(PlacementTest, MinimisedStartsShownThenMinimises) {
  WriteSettings(Placement("2", "200,150,700,600"));
  int shows = 0;
  Create(clipboard);
  form->BeforeFormShow = [&] { ++shows; };
  form->show();
  EXPECT_EQ(shows, 1);
  // Minimised, or hidden to the notification area from there.
  EXPECT_EVENTUALLY(form->isMinimized() || !form->isVisible());
  Destroy();
  // A minimised or hidden window keeps its normal rectangle.
  EXPECT_EQ(ReadBack().Text("NormPos"), "200,150,700,600");
}

// Maximised from its first show, the window has never had a normal
// rectangle: it saves the one it would get, its design size (at least its
// minimum) centred on the screen, and un-maximised next time it gets it.
TEST_F(PlacementTest, AWindowNeverNormalSavesTheRectangleItWouldGet) {
  WriteSettings({{"FormVersion", "0"}, {"ShowCmd", "3"}, {"cbClipAutoOnOff_Checked", "TRUE"}});
  StartFramed();
  ASSERT_TRUE(form->isMaximized());
  const QRect area = form->screen()->availableGeometry();
  form->close();
  Destroy();
  const std::string saved = ReadBack().Text("NormPos");
  int left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_EQ(std::sscanf(saved.c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom), 4) << saved;
  EXPECT_GE(right - left, TForm1::kMinOuterWidth) << saved;
  EXPECT_GE(bottom - top, TForm1::kMinOuterHeight) << saved;
  EXPECT_LE(right - left, TForm1::kMinOuterWidth + 40) << saved;
  EXPECT_LE(bottom - top, TForm1::kMinOuterHeight + 40) << saved;
  EXPECT_EQ(left, area.left() + (area.width() - (right - left)) / 2) << saved;
  EXPECT_EQ(top, area.top() + (area.height() - (bottom - top)) / 2) << saved;

  StartFramed();
  ASSERT_TRUE(form->isMaximized());
  form->showNormal();
  ExpectFrame(QRect(left, top, right - left, bottom - top));
  Destroy();
}

// The window cannot be smaller than its minimum, so neither can what it saves.
TEST_F(PlacementTest, AStoredRectangleBelowTheMinimumComesBackAndIsSavedAtTheMinimum) {
  WriteSettings(Placement("1", "200,150,300,250"));
  StartFramed();
  ExpectFrame(QRect(200, 150, TForm1::kMinOuterWidth, TForm1::kMinOuterHeight));
  form->close();
  Destroy();
  EXPECT_EQ(ReadBack().Text("NormPos"),
            RectText(QRect(200, 150, TForm1::kMinOuterWidth, TForm1::kMinOuterHeight)));

  // Also when it is maximised all the while.
  WriteSettings(Placement("3", "200,150,300,250"));
  StartFramed();
  ASSERT_TRUE(form->isMaximized());
  form->close();
  Destroy();
  EXPECT_EQ(ReadBack().Text("NormPos"),
            RectText(QRect(200, 150, TForm1::kMinOuterWidth, TForm1::kMinOuterHeight)));
}

TEST_F(PlacementTest, GeometryIsRestoredOnlyWhereItFits) {
  const QSize standard = DefaultFrameSize();
  struct FitCase {
    const char* name;
    std::vector<StoredValue> values;
    bool maximised;
  };
  const FitCase cases[] = {
      {"another density, maximised", Placement("3", "200,150,700,600", "120"), true},
      {"another density, normal", Placement("1", "200,150,700,600", "144"), false},
      {"off every screen", Placement("1", "5000,5000,5500,5450"), false},
      {"bottom right corner off the screen", Placement("1", "1000,800,1500,1250"), false},
      {"left not less than right", Placement("1", "700,150,200,600"), false},
      {"left equal to right", Placement("1", "200,150,200,600"), false},
      {"malformed rectangle", Placement("1", "200,150,700"), false},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(c.values);
    StartFramed();
    EXPECT_EQ(form->isMaximized(), c.maximised);
    if (c.maximised) {
      form->showNormal();
      EXPECT_EVENTUALLY(!form->isMaximized());
    }
    const std::string& rect = c.values[7].second;
    ExpectNotRestored(standard,
                      QPoint(std::stoi(rect), std::stoi(rect.substr(rect.find(',') + 1))));
    Destroy();
  }
}

TEST_F(PlacementTest, AnotherDesktopSizeUsesThePlainValues) {
  std::vector<StoredValue> values = Placement("1", "200,150,700,600");
  values[6] = {"NormPos_1920x1080_", "300,250,800,700"};
  WriteSettings(values);
  StartFramed();
  ExpectFrame(QRect(200, 150, 500, 450));
  Destroy();
  // Both pairs stay; this desktop's is added.
  const std::vector<std::string> names = ReadBack().Names();
  EXPECT_NE(std::find(names.begin(), names.end(), "NormPos_1920x1080_"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "NormPos_1280x1024_"), names.end());
  EXPECT_EQ(ReadBack().Text("NormPos_1920x1080_"), "300,250,800,700");
}

// The switch is set before FormShow: a stored off turns the monitor off
// before the show handler picks the clipboard up (which it does anyway).
TEST_F(PlacementTest, TheStoredSwitchIsReadAsABoolean) {
  struct SwitchCase {
    const char* stored;
    bool checked;
  };
  const SwitchCase cases[] = {{"FALSE", false}, {"no", false}, {"N", false},    {"0", false},
                              {"TRUE", true},   {"yes", true}, {"Y", true},     {"true", true},
                              {"1", true},      {"-3", true},  {"maybe", false}};
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteSettings({{"cbClipAutoOnOff_Checked", c.stored}});
    clipboard.content = u"picked up";
    Create(clipboard);
    bool checkedBeforeShow = !c.checked;
    bool monitorBeforeShow = !c.checked;
    form->BeforeFormShow = [&] {
      checkedBeforeShow = form->cbClipAutoOnOff->isChecked();
      monitorBeforeShow = form->JvClipboardMonitor1->Enabled();
    };
    Show();
    EXPECT_EQ(checkedBeforeShow, c.checked);
    EXPECT_EQ(monitorBeforeShow, c.checked);
    EXPECT_EQ(form->JvClipboardMonitor1->Enabled(), c.checked);
    EXPECT_EQ(EditorText(), u"picked up\r\n");
    form->close();
    Destroy();
    EXPECT_EQ(ReadBack().Text("cbClipAutoOnOff_Checked"), c.checked ? "TRUE" : "FALSE");
  }
}

TEST_F(PlacementTest, AVersionBelowZeroRestoresNeitherPlacementNorSwitchButTheList) {
  const QSize standard = DefaultFrameSize();
  std::vector<StoredValue> values = Placement("3", "200,150,700,600");
  values[0] = {"FormVersion", "-1"};
  values.back() = {"cbClipAutoOnOff_Checked", "FALSE"};
  values.push_back({"ExclusionCount", "0"});
  values.push_back({"Item0", "apple"});
  WriteSettings(values);
  StartFramed();
  EXPECT_FALSE(form->isMaximized());
  ExpectNotRestored(standard, QPoint(200, 150));
  EXPECT_TRUE(form->cbClipAutoOnOff->isChecked());
  EXPECT_EQ(ListItems(), std::vector<std::u16string>{u"apple"});
  form->close();
  Destroy();
  EXPECT_EQ(ReadBack().Text("FormVersion"), "0");
}

}  // namespace
}  // namespace vellumor::testing
