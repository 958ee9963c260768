// The parts of the global shortcuts that speak to the X server, in a private
// X session: what counts as a terminal, whose selection owner belongs to the
// focused program, and a selection's data taken and served again byte for
// byte, large ones by parts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <string>

#include "platform/x11/X11FocusedWindow.h"
#include "platform/x11/X11Link.h"
#include "platform/x11/X11Selections.h"
#include "tests/support/HostileOwner.h"
#include "tests/support/XTools.h"

namespace vellumor::testing {
namespace {

using Ms = std::chrono::milliseconds;

TEST(TerminalTest, KnownClassesAreTerminalsWhateverTheirCase) {
  const struct {
    const char *instance, *className;
    bool terminal;
  } cases[] = {
      {"xterm", "XTerm", true},
      {"gnome-terminal-server", "Gnome-terminal", true},
      {"konsole", "konsole", true},
      {"Alacritty", "Alacritty", true},
      {"kitty", "kitty", true},
      {"urxvt", "URxvt", true},
      {"st", "st-256color", true},
      {"tilix", "Tilix", true},
      {"terminator", "Terminator", true},
      {"xfce4-terminal", "Xfce4-terminal", true},
      {"mousepad", "Mousepad", false},
      {"shortcut_target", "Shortcut_target", false},
      {"stellarium", "Stellarium", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsTerminalClass(c.instance, c.className), c.terminal) << c.instance;
}

TEST(TerminalTest, AProcessHoldingAPseudoTerminalMasterIsOne) {
  EXPECT_FALSE(ProcessHoldsPseudoTerminal(getpid()));
  const int master = ::open("/dev/ptmx", O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  EXPECT_TRUE(ProcessHoldsPseudoTerminal(getpid()));
  ::close(master);
  EXPECT_FALSE(ProcessHoldsPseudoTerminal(getpid()));
  EXPECT_FALSE(ProcessHoldsPseudoTerminal(999999999)) << "no such process";
}

// A window of our own that openbox maps and focuses, with or without the
// properties the terminal test reads.
class FocusedWindowTest : public ::testing::Test {
 protected:
  xcb_window_t Focus(bool withProperties) {
    xcb_connection_t* c = link.Connection();
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, link.Root(), 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (withProperties) {
      const char wmClass[] = "oddball\0Oddball";
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          sizeof(wmClass), wmClass);
      const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, link.Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                          32, 1, &pid);
    }
    xcb_map_window(c, w);
    xcb_flush(c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFocusedWindow(link).window == w; }, 10000));
    return w;
  }
  X11Link link;
};

TEST_F(FocusedWindowTest, AWindowThatTellsNeitherClassNorProcessCountsAsATerminal) {
  ASSERT_TRUE(link.Ok());
  const xcb_window_t plain = Focus(false);
  const FocusedWindow focused = ReadFocusedWindow(link);
  EXPECT_EQ(focused.window, plain);
  EXPECT_TRUE(focused.terminal);
}

TEST_F(FocusedWindowTest, AClassOfNoTerminalAndAProcessWithoutPtyIsNone) {
  ASSERT_TRUE(link.Ok());
  const xcb_window_t w = Focus(true);
  const FocusedWindow focused = ReadFocusedWindow(link);
  EXPECT_EQ(focused.instance, "oddball");
  EXPECT_EQ(focused.className, "Oddball");
  EXPECT_EQ(focused.pid, getpid());
  EXPECT_FALSE(focused.terminal);
  // Any window this client made belongs to the focused program; another
  // program's does not.
  EXPECT_TRUE(OwnedByFocused(link, focused, link.Window()));
  EXPECT_TRUE(OwnedByFocused(link, focused, w));
  ASSERT_TRUE(CopyByOtherProgram("elsewhere", "primary"));
  X11Selections selections(link);
  EXPECT_FALSE(OwnedByFocused(link, focused, selections.Owner(XCB_ATOM_PRIMARY)));
}

// Runs our link's events while another program reads what we serve, taking
// its output as it comes so that a large paste never fills the pipe.
QByteArray PasteServed(X11Link& link, const QString& target) {
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-o", "-t", target});
  xclip.waitForStarted(5000);
  QByteArray out;
  const auto until = X11Link::Clock::now() + std::chrono::seconds(20);
  while (X11Link::Clock::now() < until) {
    link.WaitUntil([] { return false; }, Ms(1));
    const bool finished = xclip.waitForFinished(1);
    out += xclip.readAllStandardOutput();
    if (finished || xclip.state() == QProcess::NotRunning) break;
  }
  return out;
}

TEST(SelectionsTest, EveryTargetIsTakenAndServedAgainByteForByte) {
  X11Link link;
  ASSERT_TRUE(link.Ok());
  X11Selections selections(link);
  link.SetHandler([&](const xcb_generic_event_t& e) { selections.Handle(e); });
  const xcb_atom_t clipboard = link.Atom("CLIPBOARD");
  for (const int size : {5, 200 * 1000, 3 * 1000 * 1000}) {
    SCOPED_TRACE(size);
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    ASSERT_TRUE(CopyByOtherProgram(data, "clipboard", "image/png"));
    SelectionContent content = selections.Snapshot(clipboard, Ms(10000));
    ASSERT_TRUE(content.owned);
    ASSERT_EQ(content.items.size(), 1u);
    EXPECT_EQ(link.AtomName(content.items[0].target), "image/png");
    EXPECT_EQ(content.items[0].data.size(), static_cast<size_t>(size));
    ASSERT_TRUE(selections.Serve(clipboard, std::move(content)));
    const QByteArray served = PasteServed(link, "image/png");
    EXPECT_EQ(served.size(), data.size());
    EXPECT_TRUE(served == data);
    EXPECT_EQ(PasteServed(link, "TARGETS"), "TARGETS\nTIMESTAMP\nimage/png\n");
  }
  // With no owner before, none after.
  ASSERT_TRUE(selections.Serve(clipboard, SelectionContent{}));
  EXPECT_EQ(selections.Owner(clipboard), static_cast<xcb_window_t>(XCB_NONE));
}

// An owner that sends its text by parts (INCR), and an owner that never
// answers: the first is taken whole, the second gives nothing in its time.
TEST(SelectionsTest, ALargeTextByPartsIsTakenWholeAndASilentOwnerGivesNothing) {
  X11Link link;
  ASSERT_TRUE(link.Ok());
  X11Selections selections(link);
  link.SetHandler([&](const xcb_generic_event_t& e) { selections.Handle(e); });
  const xcb_atom_t clipboard = link.Atom("CLIPBOARD");
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  const QByteArray text = QByteArray("by parts ").repeated(qsizetype{150} * 1000);
  file.write(text);
  file.flush();
  {
    HostileOwner owner;
    ASSERT_TRUE(owner.Start({"serve", file.fileName()}));
    const auto item = selections.Fetch(clipboard, link.Atom("UTF8_STRING"), Ms(20000));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->data.size(), static_cast<size_t>(text.size()));
    EXPECT_TRUE(QByteArray::fromStdString(item->data) == text);
    EXPECT_EQ(item->type, link.Atom("UTF8_STRING"));
  }
  HostileOwner silent;
  ASSERT_TRUE(silent.Start({"silent"}));
  const auto started = X11Link::Clock::now();
  const SelectionContent content = selections.Snapshot(clipboard, Ms(300));
  EXPECT_TRUE(content.owned);
  EXPECT_TRUE(content.items.empty());
  EXPECT_LT(X11Link::Clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
}  // namespace vellumor::testing
