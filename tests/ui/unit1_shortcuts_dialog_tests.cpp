// The "Global Shortcuts" dialog from the icon's menu: the keys in use, a key
// another program holds, switching a key off, a changed key that converts,
// the keys kept in Vellumor.xml, and the note for a Wayland session.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QKeySequenceEdit>
#include <QLabel>
#include <QMenu>
#include <QProcess>

#include "platform/session/QtClock.h"
#include "settings/FormStorage.h"
#include "tests/ui/unit1_support.h"
#include "ui/ActionList.h"
#include "ui/GlobalShortcutsDialog.h"

namespace vellumor::testing {
namespace {

// Another program that holds a key with Ctrl+Alt, as long as it lives.
class OtherGrab {
 public:
  // Opens an X connection of its own, because a key grab belongs to the client that made it: only
  // a second client can make the program's own grab fail.
  explicit OtherGrab(std::uint32_t keysym) {
    c_ = xcb_connect(nullptr, nullptr);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    key_ = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    // The checked request waits for the server's answer, so Held() is settled as soon as the
    // constructor returns. A grab that some other client already has comes back as an error.
    xcb_generic_error_t* error = xcb_request_check(
        c_, xcb_grab_key_checked(c_, 0, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, key_,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    held_ = error == nullptr;
    std::free(error);
  }
  // No ungrab is needed: the server drops a client's grabs when its connection closes.
  ~OtherGrab() { xcb_disconnect(c_); }
  bool Held() const { return held_; }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_keycode_t key_;
  bool held_ = false;
};

QKeySequence Keys(const char* text) { return QKeySequence::fromString(QString::fromLatin1(text)); }

class ShortcutsDialogTest : public Unit1Test {
 protected:
  // The trigger returns with the dialog still open, so the tests can work its fields directly
  // afterwards. The wait for exposure makes sure that the window is really on the screen.
  void Open() {
    form->actGlobalShortcuts->trigger();
    ASSERT_NE(form->ShortcutsDialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->ShortcutsDialog));
  }
  // Valid only after Open(). The dialog object outlives OK and Cancel, which merely hide it, so
  // the tests may still ask for its visibility and fields.
  TGlobalShortcutsDialog& Dialog() { return *form->ShortcutsDialog; }
  QString State(int mode) { return Dialog().lblState[mode]->text(); }

  QtClipboard system;
  QtClock waits;
};

TEST_F(ShortcutsDialogTest, TheMenuOpensItWithTheKeysInUse) {
  Create(system, nullptr, &waits);
  Show();
  // This link lets Open() trigger the action in place of a click on the menu item.
  EXPECT_EQ(TActionList::LinkedAction(form->GlobalShortcuts1), form->actGlobalShortcuts);
  Open();
  EXPECT_EQ(Dialog().windowTitle(), "Global Shortcuts");
  // Modes count from 0 and the digits from 1, so mode 0 has Ctrl+Alt+1 and mode 3 has Ctrl+Alt+4.
  for (int mode = 0; mode < kGlobalShortcutCount; ++mode) {
    EXPECT_EQ(Dialog().edKey[mode]->keySequence(),
              Keys(qPrintable(QString("Ctrl+Alt+%1").arg(mode + 1))));
    EXPECT_EQ(State(mode), "");
  }
  EXPECT_FALSE(Dialog().lblSession->isVisible()) << "an X11 session needs no note";
  // The keys are let go while it is open: one in use can be typed in.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog()));
  // xdotool types into whatever has the focus, so the dialog must be active and the field focused
  // before the key is sent. Ctrl+Alt+2 is mode 1's own key: it reaches the field only if its grab
  // has been released.
  Dialog().edKey[0]->setFocus();
  Dialog().edKey[0]->clear();
  RunTool("xdotool", {"key", "ctrl+alt+2"});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Dialog().edKey[0]->keySequence() == Keys("Ctrl+Alt+2"); }, 5000));
  // Also while the window is hidden to the notification area.
  Dialog().btnCancel->click();
  EXPECT_EQ(form->ShortcutStates()[0], ShortcutGrab::Grabbed) << "held again, as they were";
  EXPECT_EQ(form->ShortcutKeys()[0], Keys("Ctrl+Alt+1"));
  form->actMinimise->trigger();
  Open();
  EXPECT_TRUE(Dialog().isVisible());
  EXPECT_EQ(Dialog().edKey[0]->keySequence(), Keys("Ctrl+Alt+1"));
}

TEST_F(ShortcutsDialogTest, AKeyAnotherProgramHoldsIsReportedAndCanBeSwitchedOff) {
  // Must come before Create, which tries to grab the keys: the window then finds mode 0's key
  // taken, while mode 1's is still free.
  OtherGrab other('1');
  ASSERT_TRUE(other.Held());
  Create(system, nullptr, &waits);
  EXPECT_EQ(form->ShortcutStates()[0], ShortcutGrab::HeldElsewhere);
  EXPECT_EQ(form->ShortcutStates()[1], ShortcutGrab::Grabbed);
  Open();
  EXPECT_EQ(State(0), "Another program holds this key");

  // OK keeps the dialog open while the key cannot be had.
  Dialog().btnOK->click();
  EXPECT_TRUE(Dialog().isVisible());
  EXPECT_EQ(State(0), "Another program holds this key");

  // Nor while two modes have the same key.
  Dialog().edKey[0]->setKeySequence(Keys("Ctrl+Alt+9"));
  Dialog().edKey[3]->setKeySequence(Keys("Ctrl+Alt+9"));
  Dialog().btnOK->click();
  EXPECT_TRUE(Dialog().isVisible());
  // Ctrl+Alt+9 is free, so the old message for mode 0 goes. Of two equal keys the later mode gets
  // the complaint, here mode 3.
  EXPECT_EQ(State(0), "");
  EXPECT_EQ(State(3), "Another mode has this key");
  Dialog().edKey[3]->setKeySequence(Keys("Ctrl+Alt+4"));

  Dialog().btnOff[0]->click();
  EXPECT_TRUE(Dialog().edKey[0]->keySequence().isEmpty());
  Dialog().btnOK->click();
  EXPECT_FALSE(Dialog().isVisible());
  EXPECT_EQ(form->ShortcutStates()[0], ShortcutGrab::Off);
  // A key switched off is stored as an empty text. The fallback "?" tells that apart from an entry
  // that was never written.
  EXPECT_EQ(form->JvFormStorage1->ReadString("GlobalShortcut0", u"?"), u"");
  EXPECT_EQ(form->JvFormStorage1->ReadString("GlobalShortcut1", u"?"), u"Ctrl+Alt+2");
}

TEST_F(ShortcutsDialogTest, ChangedKeysConvertAndAreThereAtTheNextStart) {
  QTemporaryDir folder;
  // Set before both calls of Create, so that the second window reads what the first one saved.
  settingsFolder = folder.path();
  Create(system, nullptr, &waits);
  Open();
  Dialog().edKey[2]->setKeySequence(Keys("Ctrl+Shift+U"));
  Dialog().btnOff[4]->click();
  Dialog().btnOK->click();
  ASSERT_FALSE(Dialog().isVisible());
  EXPECT_EQ(form->ShortcutStates()[2], ShortcutGrab::Grabbed);

  ASSERT_TRUE(CopyByOtherProgram("before", "clipboard"));
  QProcess target;
  target.start(QStringLiteral(VELLUMOR_SHORTCUT_TARGET), {"changed key"});
  ASSERT_TRUE(target.waitForReadyRead(20000));
  // The spy has to be listening before the key is sent, or a quick round could end unseen.
  QSignalSpy ended(&form->Shortcuts(), &GlobalShortcuts::roundEnded);
  RunTool("xdotool", {"key", "ctrl+shift+u"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return target.readAllStandardOutput().contains("text:CHANGED KEY"); }, 5000));
  target.kill();
  target.waitForFinished(5000);

  Destroy();
  Create(system, nullptr, &waits);
  EXPECT_EQ(form->ShortcutKeys()[2], Keys("Ctrl+Shift+U"));
  // The stored empty text wins over the default: mode 4 does not get Ctrl+Alt+5 back.
  EXPECT_TRUE(form->ShortcutKeys()[4].isEmpty());
  EXPECT_EQ(form->ShortcutKeys()[0], Keys("Ctrl+Alt+1"));
  EXPECT_EQ(form->ShortcutStates()[4], ShortcutGrab::Off);
}

TEST_F(ShortcutsDialogTest, UnderWaylandTheDialogShowsTheDesktopsRoute) {
  // Only the variable makes this a Wayland session; the test still runs on X11. It stays set until
  // the dialog is open and is then removed, so that later tests do not inherit it.
  qputenv("WAYLAND_DISPLAY", "wayland-test");
  Create(system, nullptr, &waits);
  Open();
  qunsetenv("WAYLAND_DISPLAY");
  EXPECT_TRUE(Dialog().lblSession->isVisible());
  EXPECT_TRUE(Dialog().lblSession->text().contains("only while a window of an X11 program"));
  EXPECT_TRUE(Dialog().lblSession->text().contains("Vellumor --convert upper"));
}

}  // namespace
}  // namespace vellumor::testing
