// The placement values: what the close query writes and what the first show
// makes of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/FormPlacement.h"
#include "tests/settings/settings_test_support.h"

namespace vellumor {
namespace {

using testing::WithForm1;

// One 1920 x 1080 monitor at the origin, 96 dpi, a normal window.
FormPlacementEnvironment Desktop() {
  FormPlacementEnvironment environment;
  environment.current =
      PlacementAsWindowsReports(FormShowState::Normal, {100, 100, 500, 400}, false);
  // The restore compares the stored density with this one: in the geometry cases below, a stored
  // 96 lets the rectangle through and 144 refuses it.
  environment.pixelsPerInch = 96;
  environment.desktopWidth = 1920;
  environment.desktopHeight = 1080;
  // Both ranges are half open, so the last point on screen is (1919, 1079). A full-screen
  // rectangle 0,0,1920,1080 has its right and bottom edges outside, and it still has to count as
  // fitting. The lower-right corner tested must therefore lie inside the edges, not on them.
  environment.pointOnScreen = [](int x, int y) { return x >= 0 && x < 1920 && y >= 0 && y < 1080; };
  return environment;
}

TEST(FormPlacementTest, ShowCommandsMapToStates) {
  // The index is the show command itself. Commands 2, 6 and 7 give Minimized, 3 gives Maximized
  // and the other numbers from 0 to 11 give Normal.
  const FormShowState expected[] = {
      FormShowState::Normal,    FormShowState::Normal,    FormShowState::Minimized,
      FormShowState::Maximized, FormShowState::Normal,    FormShowState::Normal,
      FormShowState::Minimized, FormShowState::Minimized, FormShowState::Normal,
      FormShowState::Normal,    FormShowState::Normal,    FormShowState::Normal};
  // The bound must equal the number of entries above, since a larger one would read past the
  // array.
  for (int cmd = 0; cmd < 12; ++cmd) EXPECT_EQ(ShowStateForCommand(cmd), expected[cmd]) << cmd;
  // A number outside the table counts as Normal. This matters for damaged files, because an
  // unreadable integer is read as -1 and so arrives here.
  EXPECT_EQ(ShowStateForCommand(-1), FormShowState::Normal);
}

TEST(FormPlacementTest, WindowsNumbersForEachState) {
  const PlacementRect rect{10, 20, 300, 400};
  struct Case {
    FormShowState state;
    bool restoreToMaximized;
    int showCmd;
    int flags;
  };
  // Both minimised cases report command 2, so the command alone cannot say what the window returns
  // to. Only the flag tells a window that was maximised before from one that was normal.
  const Case cases[] = {
      {FormShowState::Normal, false, 1, 0},
      {FormShowState::Maximized, false, 3, 0},
      {FormShowState::Minimized, false, 2, 0},
      {FormShowState::Minimized, true, 2, kWpfRestoreToMaximized},
  };
  for (const Case& c : cases) {
    const WindowPlacement p = PlacementAsWindowsReports(c.state, rect, c.restoreToMaximized);
    EXPECT_EQ(p.showCmd, c.showCmd);
    EXPECT_EQ(p.flags, c.flags);
    // The two positions stay at -1,-1 in each of the states tried, and the save test below expects
    // them in the file as "-1,-1,-1,-1".
    EXPECT_EQ(p.minPosition, (PlacementPoint{-1, -1}));
    EXPECT_EQ(p.maxPosition, (PlacementPoint{-1, -1}));
    EXPECT_EQ(p.normalPosition, rect);
  }
}

TEST(FormPlacementTest, SaveWritesTheValuesInTheirOrder) {
  SettingsDocument document;
  FormStorage storage(document);
  FormPlacementSnapshot snapshot;
  // The left edge of -8 checks that a negative coordinate keeps its sign in the stored text.
  snapshot.placement =
      PlacementAsWindowsReports(FormShowState::Maximized, {-8, 30, 1000, 700}, false);
  snapshot.pixelsPerInch = 120;
  snapshot.desktopWidth = 3840;
  snapshot.desktopHeight = 1080;
  snapshot.clipAutoOnOffChecked = false;
  SaveFormPlacement(storage, snapshot);

  // The elements are read straight from the tree and not through the storage, so the comparison
  // covers their order and the names as the file holds them. A lookup by name would hide both.
  std::vector<std::pair<std::string, std::u16string>> written;
  for (const XmlElement& e : document.root.children.at(0).children)
    written.emplace_back(e.name, e.text);
  // For each pair the element for this desktop size comes first and the general one second, with
  // the same text. The brackets of "NormPos(3840x1080)" are not allowed in an element name and
  // become underscores. MinMaxPos holds the minimised point and then the maximised one, and
  // NormPos holds left, top, right, bottom.
  const std::vector<std::pair<std::string, std::u16string>> expected{
      {"FormVersion", u"0"},
      {"ShowCmd", u"3"},
      {"Flags", u"0"},
      {"PixelsPerInch", u"120"},
      {"MinMaxPos_3840x1080_", u"-1,-1,-1,-1"},
      {"MinMaxPos", u"-1,-1,-1,-1"},
      {"NormPos_3840x1080_", u"-8,30,1000,700"},
      {"NormPos", u"-8,30,1000,700"},
      {"cbClipAutoOnOff_Checked", u"FALSE"},
  };
  EXPECT_EQ(written, expected);
}

TEST(FormPlacementTest, AMinimisedProgramSavesShowCommandTwo) {
  SettingsDocument document;
  FormStorage storage(document);
  FormPlacementSnapshot snapshot;
  // The window itself reports Normal, which is command 1, so the 2 read back can only come from
  // applicationMinimized overriding it.
  snapshot.placement = PlacementAsWindowsReports(FormShowState::Normal, {0, 0, 10, 10}, false);
  snapshot.applicationMinimized = true;
  SaveFormPlacement(storage, snapshot);
  EXPECT_EQ(storage.ReadInteger("ShowCmd", 0), 2);
}

TEST(FormPlacementTest, EachDesktopSizeKeepsItsOwnPair) {
  SettingsDocument document;
  FormStorage storage(document);
  FormPlacementSnapshot snapshot;
  snapshot.placement.normalPosition = {1, 2, 300, 400};
  snapshot.desktopWidth = 1920;
  snapshot.desktopHeight = 1080;
  SaveFormPlacement(storage, snapshot);
  // The second save replaces the general NormPos but writes a new element for 1280x1024, so the
  // entry for 1920x1080 keeps its first rectangle.
  snapshot.placement.normalPosition = {5, 6, 700, 800};
  snapshot.desktopWidth = 1280;
  snapshot.desktopHeight = 1024;
  SaveFormPlacement(storage, snapshot);
  // The names are asked for with brackets. The storage turns them into element names on reading as
  // it does on writing, so callers need not know the stored form.
  EXPECT_EQ(storage.ReadString("NormPos(1920x1080)", u""), u"1,2,300,400");
  EXPECT_EQ(storage.ReadString("NormPos(1280x1024)", u""), u"5,6,700,800");
  EXPECT_EQ(storage.ReadString("NormPos", u""), u"5,6,700,800");

  // The entry for this size wins although the general NormPos was saved later and holds
  // 5,6,700,800.
  FormPlacementEnvironment at1080 = Desktop();
  EXPECT_EQ(RestoreFormPlacement(storage, at1080).placement.normalPosition,
            (PlacementRect{1, 2, 300, 400}));
  // Nothing was saved for 2560x1080, so the restore falls back to the general element, which holds
  // whatever was saved last at any size.
  FormPlacementEnvironment elsewhere = Desktop();
  elsewhere.desktopWidth = 2560;
  EXPECT_EQ(RestoreFormPlacement(storage, elsewhere).placement.normalPosition,
            (PlacementRect{5, 6, 700, 800}));
}

TEST(FormPlacementTest, SavedPlacementRestoresInTheSameEnvironment) {
  for (FormShowState state :
       {FormShowState::Normal, FormShowState::Minimized, FormShowState::Maximized}) {
    // A new document for each state keeps the values of the previous round from standing in for
    // ones that this save failed to write.
    SettingsDocument document;
    FormStorage storage(document);
    FormPlacementSnapshot snapshot;
    snapshot.placement = PlacementAsWindowsReports(state, {200, 150, 900, 650}, false);
    // The size has to match Desktop(), or the restore would look for a differently named element
    // and test the fallback instead.
    snapshot.desktopWidth = 1920;
    snapshot.desktopHeight = 1080;
    snapshot.clipAutoOnOffChecked = false;
    SaveFormPlacement(storage, snapshot);

    const FormPlacementRestore restore = RestoreFormPlacement(storage, Desktop());
    EXPECT_TRUE(restore.versionAccepted);
    EXPECT_TRUE(restore.applyPlacement);
    EXPECT_EQ(restore.placement.normalPosition, (PlacementRect{200, 150, 900, 650}));
    // The state to show comes back in its own field, apart from the placement, whose show command
    // is not changed by a restore.
    EXPECT_EQ(restore.showState, state);
    EXPECT_EQ(restore.clipAutoOnOffChecked, false);
  }
}

using Values = std::initializer_list<std::pair<const char*, std::u16string>>;

FormPlacementRestore Restore(Values values) {
  // The values go into the tree under the names given, without passing through the storage's write
  // path. A case must therefore spell an element as stored, for example "NormPos_1920x1080_".
  SettingsDocument document = WithForm1(values);
  return RestoreFormPlacement(FormStorage(document), Desktop());
}

TEST(FormPlacementTest, GeometryIsAppliedOnlyWhenItFits) {
  const std::u16string rect = u"200,150,900,650";
  struct Case {
    const char* what;
    Values values;
    bool apply;
  };
  // A rectangle needs four numbers, left below right, top below bottom, and both corners on
  // screen: 1800,900 is visible, but 2100,1200 is not, so that case fails. In the case of extreme
  // numbers, top equals bottom, and the width of 4294967295 does not fit an int, so subtracting
  // the edges would overflow. An empty element for the size counts as present and blocks the
  // fallback. With MinMaxPos alone, the current rectangle 100,100,500,400 is used and fits.
  const Case cases[] = {
      {"nothing stored", {}, false},
      {"rectangle only", {{"NormPos", rect}}, true},
      {"same density", {{"NormPos", rect}, {"PixelsPerInch", u"96"}}, true},
      {"other density", {{"NormPos", rect}, {"PixelsPerInch", u"144"}}, false},
      {"off every monitor", {{"NormPos", u"3000,100,3400,400"}}, false},
      {"lower-right corner off", {{"NormPos", u"1800,900,2100,1200"}}, false},
      {"corners just inside", {{"NormPos", u"0,0,1920,1080"}}, true},
      {"left not below right", {{"NormPos", u"500,100,500,400"}}, false},
      {"malformed field", {{"NormPos", u"1,2,three,4"}}, false},
      {"three fields", {{"NormPos", u"1,2,3"}}, false},
      {"five fields", {{"NormPos", u"1,2,3,4,5"}}, false},
      {"spaces separate too", {{"NormPos", u"200 150, 900 ,650"}}, true},
      {"extreme numbers", {{"NormPos", u"-2147483648,-2147483648,2147483647,-2147483648"}}, false},
      {"sized element wins", {{"NormPos_1920x1080_", rect}, {"NormPos", u"3000,0,3100,9"}}, true},
      {"empty sized element, no fallback", {{"NormPos_1920x1080_", u""}, {"NormPos", rect}}, false},
      {"positions alone, current rectangle", {{"MinMaxPos", u"-1,-1,-1,-1"}}, true},
  };
  for (const Case& c : cases) {
    const FormPlacementRestore restore = Restore(c.values);
    // Refused geometry does not mean a refused version, and a file without any FormVersion is
    // accepted too.
    EXPECT_TRUE(restore.versionAccepted) << c.what;
    EXPECT_EQ(restore.applyPlacement, c.apply) << c.what;
  }
}

TEST(FormPlacementTest, ShowStateFollowsTheStoredCommand) {
  struct Case {
    Values values;
    FormShowState state;
  };
  // The text "max" is no number, reads as -1 and so ends as Normal. In the last case the density
  // differs, which refuses the rectangle but leaves the maximised state in force.
  const Case cases[] = {
      {{}, FormShowState::Normal},  // the current command, normal
      {{{"ShowCmd", u"2"}}, FormShowState::Minimized},
      {{{"ShowCmd", u"7"}}, FormShowState::Minimized},
      {{{"ShowCmd", u"3"}}, FormShowState::Maximized},
      {{{"ShowCmd", u"4"}}, FormShowState::Normal},
      {{{"ShowCmd", u"max"}}, FormShowState::Normal},
      // The state is restored even where the geometry is not.
      {{{"ShowCmd", u"3"}, {"NormPos", u"1,1,9,9"}, {"PixelsPerInch", u"144"}},
       FormShowState::Maximized},
  };
  for (const Case& c : cases) EXPECT_EQ(Restore(c.values).showState, c.state);
}

TEST(FormPlacementTest, TheSwitchIsRestoredOnlyWhenStored) {
  struct Case {
    std::u16string text;
    bool checked;
  };
  const Case cases[] = {{u"FALSE", false}, {u"no", false}, {u"N", false},   {u"0", false},
                        {u"yes", true},    {u"Y", true},   {u"true", true}, {u"1", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(Restore({{"cbClipAutoOnOff_Checked", c.text}}).clipAutoOnOffChecked, c.checked)
        << std::string(c.text.begin(), c.text.end());
  }
  // An absent value gives nullopt and not false, so the caller can tell "never stored" from a
  // stored FALSE.
  EXPECT_EQ(Restore({}).clipAutoOnOffChecked, std::nullopt);
}

TEST(FormPlacementTest, AVersionBelowZeroRestoresNothing) {
  struct Case {
    std::u16string version;
    bool accepted;
  };
  // The text "x" reads as -1 and is refused for the same reason as "-1". A higher number such as 3
  // is accepted.
  const Case cases[] = {{u"-1", false}, {u"x", false}, {u"0", true}, {u"3", true}};
  for (const Case& c : cases) {
    // The other values would each be restored under an accepted version, so a missing result can
    // only be due to FormVersion.
    const FormPlacementRestore restore = Restore({{"FormVersion", c.version},
                                                  {"NormPos", u"200,150,900,650"},
                                                  {"ShowCmd", u"3"},
                                                  {"cbClipAutoOnOff_Checked", u"FALSE"}});
    SCOPED_TRACE(std::string(c.version.begin(), c.version.end()));
    EXPECT_EQ(restore.versionAccepted, c.accepted);
    EXPECT_EQ(restore.applyPlacement, c.accepted);
    EXPECT_EQ(restore.showState.has_value(), c.accepted);
    EXPECT_EQ(restore.clipAutoOnOffChecked.has_value(), c.accepted);
  }
}

TEST(FormPlacementTest, StoredValuesReplaceTheCurrentOnesFieldByField) {
  // MinMaxPos is split in the middle: the first two numbers are the minimised point, the last two
  // the maximised one. No NormPos is given, so the rectangle must stay the current one.
  SettingsDocument document =
      WithForm1({{"Flags", u"2"}, {"MinMaxPos", u"-32000,-32000,-8,-8"}, {"ShowCmd", u"2"}});
  const FormPlacementEnvironment environment = Desktop();
  const FormPlacementRestore restore = RestoreFormPlacement(FormStorage(document), environment);
  EXPECT_EQ(restore.placement.flags, kWpfRestoreToMaximized);
  EXPECT_EQ(restore.placement.minPosition, (PlacementPoint{-32000, -32000}));
  EXPECT_EQ(restore.placement.maxPosition, (PlacementPoint{-8, -8}));
  EXPECT_EQ(restore.placement.normalPosition, environment.current.normalPosition);
  // The stored command 2 shows up in showState only. Putting it into the placement would minimise
  // the window as soon as the placement was applied.
  EXPECT_EQ(restore.placement.showCmd, environment.current.showCmd);  // applying shows nothing
}

TEST(FormPlacementTest, WithoutScreenKnowledgeNoGeometryIsApplied) {
  SettingsDocument document = WithForm1({{"NormPos", u"200,150,900,650"}});
  FormPlacementEnvironment environment = Desktop();
  // The same rectangle fits with Desktop() unchanged, so only the missing callback refuses it.
  // Without it no corner can be checked, and the callback must not be called.
  environment.pointOnScreen = nullptr;
  EXPECT_FALSE(RestoreFormPlacement(FormStorage(document), environment).applyPlacement);
}

// The rectangle saved is one the window really has, or would get.
TEST(FormPlacementTest, TheSavedNormalRectangleIsOneTheWindowHasOrWouldGet) {
  NormalRectLimits limits;
  // The design size lies below the minimum in both directions, so the centred cases show that the
  // minimum is applied before centring.
  limits.designWidth = 413;
  limits.designHeight = 405;
  limits.minimumWidth = 425;
  limits.minimumHeight = 420;
  limits.workArea = {0, 24, 1280, 1024};
  struct Case {
    const char* what;
    std::optional<PlacementRect> normal;
    PlacementRect saved;
  };
  // A rectangle that is too small grows to the right and down from its upper-left corner: 200 +
  // 425 = 625 and 150 + 420 = 570. Without a usable rectangle, 425 x 420 is centred on a work area
  // 1280 wide and 1000 high that starts at y = 24. That gives x = 855 / 2 = 427, rounded down, and
  // y = 24 + 580 / 2 = 314.
  const Case cases[] = {
      {"a normal rectangle of its own", PlacementRect{200, 150, 700, 600}, {200, 150, 700, 600}},
      {"smaller than the minimum", PlacementRect{200, 150, 300, 250}, {200, 150, 625, 570}},
      {"narrower only", PlacementRect{200, 150, 300, 700}, {200, 150, 625, 700}},
      // Maximised or minimised from the first show: the design size (here
      // below the minimum) centred on the work area.
      {"never normal", std::nullopt, {427, 314, 852, 734}},
      {"an empty one", PlacementRect{0, 0, 0, 0}, {427, 314, 852, 734}},
      {"left not less than right", PlacementRect{700, 150, 200, 600}, {427, 314, 852, 734}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NormalRectToSave(c.normal, limits), c.saved);
  }
  limits.designWidth = 600;
  limits.designHeight = 500;
  // This design size exceeds the minimum and is used as it is: x = 680 / 2 = 340 and y = 24 + 500
  // / 2 = 274.
  EXPECT_EQ(NormalRectToSave(std::nullopt, limits), (PlacementRect{340, 274, 940, 774}));
  // A work area smaller than the window: at its corner.
  limits.workArea = {0, 0, 320, 240};
  // Centring would put the left edge at (320 - 600) / 2 = -140. The position is held at the work
  // area's corner instead, and the size is not reduced.
  EXPECT_EQ(NormalRectToSave(std::nullopt, limits), (PlacementRect{0, 0, 600, 500}));
}

TEST(FormPlacementTest, AStoredRectangleBelowTheMinimumIsAppliedAtTheMinimum) {
  SettingsDocument document =
      WithForm1({{"NormPos", u"200,150,300,250"}, {"MinMaxPos", u"-1,-1,-1,-1"}});
  FormStorage storage(document);
  FormPlacementEnvironment environment = Desktop();
  environment.minimumWidth = 425;
  environment.minimumHeight = 420;
  const FormPlacementRestore restore = RestoreFormPlacement(storage, environment);
  ASSERT_TRUE(restore.applyPlacement);
  // The saving side already applies the minimum, but a file may still hold a smaller rectangle.
  // The restore enlarges it in the same way and keeps the upper-left corner.
  EXPECT_EQ(restore.placement.normalPosition, (PlacementRect{200, 150, 625, 570}));
}

}  // namespace
}  // namespace vellumor
