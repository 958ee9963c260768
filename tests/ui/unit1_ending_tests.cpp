// How the program ends: closing the main window ends it, also while the
// exclusion dialog is open; closing the dialog does not. Once inside this
// process's own event loop, once with the real program.

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/support/WindowManager.h"
#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

class EndingTest : public Unit1Test {
 protected:
  FakeClipboard clipboard;
};

TEST_F(EndingTest, ClosingTheMainWindowEndsTheLoopEvenWithTheDialogOpen) {
  Start(clipboard);
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  bool dialogClosedAlone = false;
  bool mainClosed = false;
  QTimer::singleShot(0, form.get(), [&] {
    Click(form->btnExclusion);
    Form2->close();
    // Closing the dialog only hides it; the program goes on.
    dialogClosedAlone = !Form2->isVisible() && lastClosed.isEmpty();
    Click(form->btnExclusion);
    if (!Form2->isVisible()) return;
    mainClosed = form->close();
  });
  // Should the loop not end, this ends it with a tell-tale code.
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(15000);
  const int rc = QApplication::exec();
  EXPECT_TRUE(dialogClosedAlone);
  EXPECT_TRUE(mainClosed);
  EXPECT_EQ(rc, 0) << "the event loop went on after the main window closed";
  EXPECT_EQ(lastClosed.count(), 1);
}

#ifdef VELLUMOR_PROGRAM
// The program's windows that carry the title. xdotool's name search also
// lists windows with no WM_NAME (the notification-area icon's among them).
QStringList WindowsTitled(const QProcess& program, const char* title) {
  QStringList found = Xdotool({QStringLiteral("search"), QStringLiteral("--pid"),
                               QString::number(program.processId()), QStringLiteral("--name"),
                               QLatin1Char('^') + QLatin1String(title) + QLatin1Char('$')})
                          .split(u'\n', Qt::SkipEmptyParts);
  found.removeIf([title](const QString& w) {
    return Xdotool({QStringLiteral("getwindowname"), w}) != QLatin1String(title);
  });
  return found;
}

// The real program, as a user meets it: it starts with the clipboard's text,
// "Exclude" opens the dialog, and closing the main window ends the program.
TEST(ProgramTest, StartsShowsItsWindowAndEndsWhenTheMainWindowCloses) {
  ASSERT_TRUE(CopyByOtherProgram("from before"));
  // A copy in a folder of its own, so that nothing it keeps beside its
  // program file lands in the build tree.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString copy = folder.filePath(QStringLiteral("Vellumor"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELLUMOR_PROGRAM), copy));
  QProcess program;
  program.setWorkingDirectory(folder.path());
  program.start(copy, {});
  ASSERT_TRUE(program.waitForStarted(10000));
  QStringList titled;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !(titled = WindowsTitled(program, "Vellumor V1.7 - Brenwick")).isEmpty(); },
      15000));
  ASSERT_FALSE(titled.isEmpty()) << "no main window appeared";
  ASSERT_EQ(titled.size(), 1) << "one main window only";
  const QString window = titled.front();

  // Client geometry, to reach "Exclude" at its place in the button column.
  const QString geometry =
      Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
  int width = 0;
  for (const QString& line : geometry.split(u'\n'))
    if (line.startsWith(QStringLiteral("WIDTH="))) width = line.mid(6).toInt();
  ASSERT_GT(width, 0);
  Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
  Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
           QString::number(width - 113 + 16 + 40), QString::number(56 + 251 + 12),
           QStringLiteral("click"), QStringLiteral("1")});
  QStringList found;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !(found = WindowsTitled(program, "Exclusion List")).isEmpty(); }, 15000));
  ASSERT_EQ(found.size(), 1) << "Exclude did not open the dialog";
  const QString dialog = found.front();

  // Close the main window through the window manager, as its close button
  // does. A key press would go to whichever window openbox focuses, and it
  // hands the focus to an open dialog when its owner is activated.
  ASSERT_TRUE(CloseByWindowManager(window));
  // The program may have ended while the close command ran, the event loop
  // turning meanwhile; waitForFinished would then answer false at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 15000))
      << "the program went on after its window closed";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  if (program.state() != QProcess::NotRunning) {
    program.kill();
    program.waitForFinished();
  }
}
#endif

}  // namespace
}  // namespace vellumor::testing
