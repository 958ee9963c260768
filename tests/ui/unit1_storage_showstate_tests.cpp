// The show state in the file, in a session without a notification area, so
// that a minimised window stays minimised instead of hiding to the tray.

#include "tests/ui/unit1_storage_support.h"

namespace vellumor::testing {
namespace {

class ShowStateTest : public StorageTest {
 protected:
  void StartFramed() {
    Start(clipboard);
    ASSERT_EVENTUALLY(Frame(*form).size() != form->size());
  }
  static Qt::WindowStates State(const QWidget& w) { return w.windowState() & ~Qt::WindowActive; }
};

// What Windows reports for each state: a minimised window has show command 2
// and, when it was maximised before, the restore-to-maximised flag; a window
// hidden to the notification area is stored as it will come back, shown.
TEST_F(ShowStateTest, TheShowCommandAndFlagsFollowTheWindowState) {
  struct StateCase {
    const char* name;
    bool maximise;
    bool minimise;
    bool hide;
    const char* showCmd;
    const char* flags;
  };
  const StateCase cases[] = {
      {"normal", false, false, false, "1", "0"},
      {"maximised", true, false, false, "3", "0"},
      {"minimised", false, true, false, "2", "0"},
      {"minimised from maximised", true, true, false, "2", "2"},
      {"hidden", false, false, true, "1", "0"},
      {"hidden while maximised", true, false, true, "3", "0"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartFramed();
    const QRect normal = Frame(*form);
    if (c.maximise) {
      form->showMaximized();
      EXPECT_EVENTUALLY(Frame(*form) != normal);
    }
    if (c.minimise) {
      form->showMinimized();
      EXPECT_EVENTUALLY(form->isMinimized());
    }
    if (c.hide) form->hide();
    form->close();
    Destroy();
    const Stored stored = ReadBack();
    EXPECT_EQ(stored.Text("ShowCmd"), c.showCmd);
    EXPECT_EQ(stored.Text("Flags"), c.flags);
    const std::string rect = std::to_string(normal.left()) + "," + std::to_string(normal.top()) +
                             "," + std::to_string(normal.left() + normal.width()) + "," +
                             std::to_string(normal.top() + normal.height());
    EXPECT_EQ(stored.Text("NormPos"), rect);
    QFile::remove(SettingsPath());
  }
}

TEST_F(ShowStateTest, MinimisedStartsShownThenMinimisesAndRestoresAsItWas) {
  struct RestoreCase {
    const char* name;
    const char* flags;
    Qt::WindowStates restoredTo;
  };
  const RestoreCase cases[] = {
      {"from normal", "0", Qt::WindowNoState},
      {"from maximised", "2", Qt::WindowMaximized},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings({{"FormVersion", "0"},
                   {"ShowCmd", "2"},
                   {"Flags", c.flags},
                   {"PixelsPerInch", "96"},
                   {"NormPos", "200,150,700,600"}});
    // Never active: it minimises right after appearing.
    Create(clipboard);
    form->show();
    EXPECT_EVENTUALLY(form->isMinimized());
    // Qt reports the states as soon as it has asked for them; the window
    // manager restores what it has itself taken in by the time it is asked.
    EXPECT_EVENTUALLY(NetWmState(*form).contains("_NET_WM_STATE_HIDDEN"));
    if (c.restoredTo == Qt::WindowMaximized) {
      EXPECT_EVENTUALLY(NetWmState(*form).contains("_NET_WM_STATE_MAXIMIZED_HORZ") &&
                        NetWmState(*form).contains("_NET_WM_STATE_MAXIMIZED_VERT"));
    }
    // Brought back as the user does, through the window manager, which
    // knows what it was before. On a loaded machine the window manager may
    // pass over a request that comes while it is busy with the window; the
    // user would click once more.
    EXPECT_TRUE(Activate(NativeId(*form))) << "the window manager never activated the window";
    EXPECT_EVENTUALLY_EQ(State(*form), c.restoredTo);
    if (c.restoredTo == Qt::WindowNoState) {
      EXPECT_EVENTUALLY_EQ(Frame(*form), QRect(200, 150, 500, 450));
    }
    Destroy();
  }
}

}  // namespace
}  // namespace vellumor::testing
