// Hiding the main window to the notification area and bringing it back, the
// minimise command, the dialog going with the window, "Keep on Top" and
// "Exit Program", against openbox and trayer.

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "tests/ui/unit1_tray_support.h"

namespace vellumor::testing {
namespace {

using WindowCommandsTest = TrayWindowTest;

TEST_F(WindowCommandsTest, TheActionsHideAndRestoreWithoutRerunningFormShow) {
  StartCounted();
  ASSERT_EQ(formShows, 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    form->actMinimise->trigger();
    ExpectHidden();
    form->actMaximise->trigger();
    ExpectShownWhereItWas();
  }
}

TEST_F(WindowCommandsTest, RestoringPicksNothingUpAndReloadsNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  settingsFolder = folder.path();
  QFile file(folder.filePath(QStringLiteral("Vellumor.xml")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"no\"?>\r\n"
      "<Configuration>\r\n  <Form1>\r\n    <ExclusionCount>0</ExclusionCount>\r\n"
      "    <Item0>stored</Item0>\r\n  </Form1>\r\n</Configuration>\r\n");
  file.close();
  StartCounted();
  ASSERT_EQ(Form2->Items(), std::vector<std::u16string>{u"stored"});
  form->cbClipAutoOnOff->setChecked(false);
  Form2->AppendItem(u"kept");
  SetEditor(u"before hiding");
  form->actMinimise->trigger();
  ASSERT_FALSE(form->isVisible());
  OtherProgramCopies("copied while hidden");
  form->actMaximise->trigger();
  ExpectShownWhereItWas();
  EXPECT_EQ(EditorText(), u"before hiding");
  EXPECT_EQ(Form2->Items(), (std::vector<std::u16string>{u"stored", u"kept"}));
  EXPECT_EQ(ChangeCount(), 0);
}

TEST_F(WindowCommandsTest, WhileHiddenTheMonitorAndTheAutomaticCopyGoOn) {
  StartCounted();
  form->cbAutoVellumor->setChecked(true);
  SetEditor(u"some words");
  Click(form->btnUpper);  // a case mode, so that the automatic copy applies
  form->actMinimise->trigger();
  ASSERT_FALSE(form->isVisible());
  ASSERT_FALSE(MemoFocused);
  OtherProgramCopies("copied while hidden");
  EXPECT_EQ(EditorText(), u"copied while hidden\r\n");
  EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard()) << "no automatic copy";
  EXPECT_EQ(OtherProgramPastes(), "copied while hidden\n");
}

TEST_F(WindowCommandsTest, TheMinimiseCommandHidesToTheNotificationArea) {
  StartCounted();
  for (const MinimiseWay& way : WindowManagerMinimiseWays()) {
    SCOPED_TRACE(way.how);
    way.minimise(*form);
    ASSERT_EVENTUALLY(!form->isVisible());
    ExpectHidden();
    emit form->MinMaxMenu->aboutToShow();
    EXPECT_EQ(TActionList::LinkedAction(form->Minimise1), form->actMaximise);
    form->actMaximise->trigger();
    ExpectShownWhereItWas();
  }
}

TEST_F(WindowCommandsTest, TheOpenDialogHidesWithTheWindowAndComesBackWithIt) {
  StartCounted();
  Click(form->btnExclusion);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2));
  const QPoint dialogAt = Form2->pos();

  form->actMinimise->trigger();
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_EVENTUALLY(!Managed(*Form2));
  ExpectHidden();

  form->actMaximise->trigger();
  EXPECT_TRUE(Form2->isVisible());
  EXPECT_EVENTUALLY(Managed(*Form2));
  EXPECT_EVENTUALLY_EQ(Form2->pos(), dialogAt);
  EXPECT_TRUE(form->isVisible());

  // The minimise command takes the dialog along too.
  form->showMinimized();
  ASSERT_EVENTUALLY(!form->isVisible());
  EXPECT_FALSE(Form2->isVisible());
}

// Minimised by the window manager, the main window takes the open dialog into
// the iconic state with it. Brought back from the notification area, the
// window must come back at the first try and stay, whichever of the two was
// active, however it is brought back.
struct ComeBackCase {
  const char* name;
  bool dialogActive;
  bool byIcon;  // else by "Restore Program"
};

class ComeBackTest : public WindowCommandsTest,
                     public ::testing::WithParamInterface<ComeBackCase> {};

TEST_P(ComeBackTest, WithTheDialogOpenTheWindowComesBackAtTheFirstTry) {
  StartCounted();
  Click(form->btnExclusion);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2));
  const auto restore = [this] {
    if (GetParam().byIcon) {
      DoubleClickIcon(Tray(), "1");
    } else {
      emit form->MinMaxMenu->aboutToShow();
      form->Minimise1->trigger();
    }
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    QWidget* active = GetParam().dialogActive ? static_cast<QWidget*>(Form2) : form.get();
    ASSERT_TRUE(ActivateUntilActive(*active));
    RunTool("xdotool", {"windowminimize", NativeId(*form)});
    ASSERT_EVENTUALLY(!form->isVisible());
    ASSERT_EVENTUALLY(!Managed(*form));
    restore();
    ASSERT_EVENTUALLY(form->isVisible() && form->isActiveWindow());
    ASSERT_EVENTUALLY(Managed(*form));
    ASSERT_EVENTUALLY(Managed(*Form2));
    // What went wrong: the window manager iconified the window again as it
    // took the dialog back, and the window went back to the tray. It lists
    // a window as managed once it has taken it in, in whatever state; its
    // word on both has reached the program after a round trip.
    QGuiApplication::sync();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->isVisible() && !form->isMinimized()) << "went away again";
    ASSERT_FALSE(NetWmState(*form).contains("_NET_WM_STATE_HIDDEN")) << "iconified again";
    ASSERT_TRUE(Form2->isVisible());
    ASSERT_FALSE(Form2->isMinimized());
  }
  EXPECT_EQ(formShows, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ComeBackTest,
    ::testing::Values(ComeBackCase{"DialogActiveIconDoubleClick", true, true},
                      ComeBackCase{"DialogActiveRestoreProgram", true, false},
                      ComeBackCase{"DialogInactiveIconDoubleClick", false, true},
                      ComeBackCase{"DialogInactiveRestoreProgram", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts the window manager's iconifications of a window as the program
// receives them, before any filter of the window's own can take them.
class StateWatch : public QObject {
 public:
  StateWatch(QWidget* window, int& minimised) : window_(window), minimised_(minimised) {
    qApp->installEventFilter(this);
  }
  ~StateWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == window_ && e->type() == QEvent::WindowStateChange && window_->isMinimized())
      ++minimised_;
    return false;
  }

 private:
  QWidget* window_;
  int& minimised_;
};

// The X children of a window that are shown, each with its place on the
// screen, as xwininfo lists them.
std::vector<std::pair<QString, QRect>> ShownChildren(const QString& window) {
  static const QRegularExpression line(QStringLiteral(
      R"(^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)"));
  std::vector<std::pair<QString, QRect>> shown;
  const QString info =
      QString::fromUtf8(RunTool(QStringLiteral("xwininfo"),
                                {QStringLiteral("-id"), window, QStringLiteral("-children")})
                            .out);
  for (const QString& text : info.split(u'\n')) {
    const QRegularExpressionMatch m = line.match(text);
    if (!m.hasMatch()) continue;
    const QString child = m.captured(1);
    if (!RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), child})
             .out.contains("IsViewable"))
      continue;
    shown.emplace_back(child, QRect(m.captured(4).toInt(), m.captured(5).toInt(),
                                    m.captured(2).toInt(), m.captured(3).toInt()));
  }
  return shown;
}

// The centre of the minimise button in openbox's frame around a window. The
// title bar is the frame's one shown strip above the window; Debian's title
// layout ("NLIMC") puts the icon, the label, then minimise, maximise and close
// in it, so minimise is the first square button after the label, the widest
// child. A null point when the frame has no such button.
QPoint MinimiseButtonOf(const QWidget& w) {
  const QString info =
      QString::fromUtf8(RunTool(QStringLiteral("xwininfo"),
                                {QStringLiteral("-id"), NativeId(w), QStringLiteral("-children")})
                            .out);
  const QString frame =
      info.section(QStringLiteral("Parent window id:"), 1).trimmed().section(u' ', 0, 0);
  const QRect client = ServerGeometry(w);
  for (const auto& [strip, place] : ShownChildren(frame)) {
    if (place.height() < 10 || place.bottom() >= client.top() || place.width() < client.width())
      continue;
    const std::vector<std::pair<QString, QRect>> parts = ShownChildren(strip);
    const auto label = std::max_element(
        parts.begin(), parts.end(),
        [](const auto& a, const auto& b) { return a.second.width() < b.second.width(); });
    QRect first;
    for (const auto& part : parts) {
      const QRect r = part.second;
      if (label != parts.end() && r.x() > label->second.right() && r.width() == r.height() &&
          (first.isNull() || r.x() < first.x()))
        first = r;
    }
    if (!first.isNull()) return first.center();
  }
  return {};
}

// openbox offers a minimise button on every dialog's frame, and minimising
// an owned window iconifies its whole family from the topmost owner. The
// dialog's own minimise is refused: the window and the dialog stay open, and
// the program does not go to the notification area.
TEST_F(WindowCommandsTest, TheDialogsMinimiseButtonLeavesTheProgramOpen) {
  StartCounted();
  Click(form->btnExclusion);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2));
  ASSERT_EVENTUALLY(Managed(*Form2) && Form2->frameGeometry() != Form2->geometry());
  ASSERT_TRUE(ActivateUntilActive(*Form2));
  int minimised = 0;
  StateWatch watch(form.get(), minimised);
  QPoint button;
  ASSERT_EVENTUALLY(!(button = MinimiseButtonOf(*Form2)).isNull());
  RunTool("xdotool",
          {"mousemove", QString::number(button.x()), QString::number(button.y()), "click", "1"});
  // The window manager has acted once the program has seen the iconify.
  ASSERT_EVENTUALLY(minimised > 0 || !form->isVisible());
  const auto open = [this] {
    return form->isVisible() && !form->isMinimized() && Form2->isVisible() &&
           !Form2->isMinimized() && !NetWmState(*form).contains("_NET_WM_STATE_HIDDEN") &&
           !NetWmState(*Form2).contains("_NET_WM_STATE_HIDDEN");
  };
  ASSERT_EVENTUALLY(open());
  QGuiApplication::sync();
  QCoreApplication::processEvents();
  EXPECT_TRUE(open()) << "went away again";
  EXPECT_TRUE(Tray().ApplicationVisible());
  EXPECT_TRUE(Managed(*form));
  EXPECT_EQ(formShows, 1);
  // The window's own minimise, given with the pointer away from the
  // dialog's title bar, still goes to the notification area.
  const QPoint away = form->geometry().bottomLeft() + QPoint(10, -10);
  RunTool("xdotool", {"mousemove", QString::number(away.x()), QString::number(away.y())});
  MinimiseByWindowManager(*form);
  ASSERT_EVENTUALLY(!form->isVisible());
  ExpectHidden();
}

TEST_F(WindowCommandsTest, KeepOnTopSetsAndClearsTheAboveStateInPlace) {
  QTemporaryDir folder;  // one settings file for both runs
  ASSERT_TRUE(folder.isValid());
  settingsFolder = folder.path();
  StartCounted();
  EXPECT_FALSE(form->cbOnTop->isChecked());
  EXPECT_FALSE(NetWmState(*form).contains("_NET_WM_STATE_ABOVE"));
  const QString native = NativeId(*form);
  int hides = 0;
  EventCounter counter(QEvent::Hide, hides);
  form->installEventFilter(&counter);

  for (const bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    form->cbOnTop->setChecked(on);
    EXPECT_EVENTUALLY_EQ(NetWmState(*form).contains("_NET_WM_STATE_ABOVE"), on);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(NativeId(*form), native) << "the native window was re-created";
    EXPECT_EQ(form->frameGeometry(), framed);
    EXPECT_EQ(form->geometry(), placed);
    EXPECT_EQ(hides, 0);
  }

  // The state holds through hiding to the notification area and back.
  form->removeEventFilter(&counter);
  form->actMinimise->trigger();
  ExpectHidden();
  form->actMaximise->trigger();
  ExpectShownWhereItWas();
  EXPECT_EVENTUALLY(NetWmState(*form).contains("_NET_WM_STATE_ABOVE"));

  // Not kept between runs: the next window starts in the normal order.
  EXPECT_TRUE(form->close());
  Destroy();
  formShows = 0;
  StartCounted();
  EXPECT_FALSE(form->cbOnTop->isChecked());
  EXPECT_FALSE(NetWmState(*form).contains("_NET_WM_STATE_ABOVE"));
}

// "Exit Program" takes the close button's way, also from the hidden state:
// the close query and FormClose save the list and the placement, the event
// loop ends, and the file is written when the window goes.
TEST_F(WindowCommandsTest, ExitProgramWhileHiddenSavesAsANormalClose) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  settingsFolder = folder.path();
  StartCounted();
  Form2->AppendItem(u"apple");
  Form2->AppendItem(u"new york");
  form->actMinimise->trigger();
  ASSERT_FALSE(form->isVisible());
  QTimer::singleShot(0, form.get(), [this] {
    emit form->MinMaxMenu->aboutToShow();
    form->Exit1->trigger();
  });
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(15000);
  const int rc = QApplication::exec();
  EXPECT_EQ(rc, 0) << "the event loop went on after Exit Program";
  Destroy();

  SettingsFile file(std::filesystem::path(QFile::encodeName(folder.path()).toStdString()));
  ASSERT_FALSE(file.Reload().has_value());
  const FormStorage stored(file.Document());
  EXPECT_EQ(stored.ReadInteger("ExclusionCount", -2), 1);
  EXPECT_EQ(stored.ReadString("Item0", u""), u"apple");
  EXPECT_EQ(stored.ReadString("Item1", u""), u"new york");
  EXPECT_EQ(stored.ReadString("NormPos", u""), QStringLiteral("%1,%2,%3,%4")
                                                   .arg(framed.left())
                                                   .arg(framed.top())
                                                   .arg(framed.left() + framed.width())
                                                   .arg(framed.top() + framed.height())
                                                   .toStdU16String());
}

}  // namespace
}  // namespace vellumor::testing
