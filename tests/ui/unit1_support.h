#pragma once

// Shared by the main-window tests: a fixture that builds Form1 and Form2 the
// way the program does (recording the error box), and xclip standing in for
// "another program" on the CLIPBOARD selection.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CaseModes.h"
#include "core/ClipboardAccess.h"
#include "core/ClipboardRetry.h"
#include "core/Clock.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/editor/MemoEditor.h"
#include "platform/window/ErrorBox.h"
#include "settings/SettingsLocation.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/FakeClipboard.h"
#include "tests/support/FakeClock.h"
#include "tests/support/XTools.h"
#include "ui/Controls.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace vellumor::testing {

inline QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
inline std::u16string U(const QString& s) { return s.toStdU16String(); }

// Another program copies text (UTF-8) to the clipboard. Returns once this
// program has seen the change, so the monitor's report has been handled.
inline void OtherProgramCopies(const QByteArray& utf8,
                               const QString& target = QStringLiteral("UTF8_STRING")) {
  QSignalSpy seen(QGuiApplication::clipboard(), &QClipboard::dataChanged);
  EXPECT_TRUE(CopyByOtherProgram(utf8, QStringLiteral("clipboard"), target)) << "xclip failed";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 10000))
      << "the clipboard change never arrived";
  // A window that reads the clipboard without blocking has its text once
  // the pick-up that the change started has ended.
  EXPECT_TRUE(QTest::qWaitFor([] { return !Form1 || !Form1->PickUp().Busy(); }, 20000))
      << "the pick-up never ended";
}

// Another program copies a picture and nothing else.
inline void OtherProgramCopiesPicture() {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  OtherProgramCopies(png, QStringLiteral("image/png"));
}

// What another program pastes. Also a barrier: by the time xclip has the
// answer, every clipboard event that came before it has been handled here.
inline QByteArray OtherProgramPastes() {
  QByteArray out = PasteByOtherProgram();
  QCoreApplication::processEvents();
  return out;
}

// Builds the two windows as the program's start-up does and takes them down
// after each test.
class Unit1Test : public ::testing::Test {
 protected:
  void TearDown() override { Destroy(); }

  // Closes down both windows; the destroyed main window takes its dialog along.
  void Destroy() {
    changes.reset();
    form.reset();
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Form2, nullptr);
  }

  // Form1, then Form2 hidden; not shown yet. Without a reader the pick-up
  // reads through clipboard; without a clock the retries wait on the
  // recording clock.
  TForm1& Create(ClipboardAccess& clipboard, ClipboardReader* reader = nullptr,
                 Clock* time = nullptr) {
    QString folder = settingsFolder;
    if (folder.isEmpty()) {
      settingsDirs.push_back(std::make_unique<QTemporaryDir>());
      folder = settingsDirs.back()->path();
    }
    SetSettingsFolder(QFile::encodeName(folder).toStdString(), settingsPerUser);
    Clock& waits = time ? *time : clock;
    form = reader ? std::make_unique<TForm1>(clipboard, waits, *reader)
                  : std::make_unique<TForm1>(clipboard, waits);
    Form2 = new TForm2(form.get());
    changes = std::make_unique<QSignalSpy>(form->JvMemo1, &MemoEditor::changed);
    return *form;
  }

  // Shows the window and waits until the window manager has activated it.
  void Show() {
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get())) << "the main window never became active";
  }

  TForm1& Start(ClipboardAccess& clipboard) {
    Create(clipboard);
    Show();
    return *form;
  }

  // Waits until the pick-up under way, if any, has ended.
  void Settle() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->PickUp().Busy(); }, 20000))
        << "the pick-up never ended";
  }

  std::u16string EditorText() const { return form->JvMemo1->text(); }
  QString Status() const { return form->pnlCount->Caption(); }
  int ChangeCount() const { return static_cast<int>(changes->count()); }
  void ForgetChanges() { changes->clear(); }

  // Puts text into the editor as the program does, without a notification
  // counted by the test.
  void SetEditor(const std::u16string& text) {
    form->JvMemo1->setText(text);
    ForgetChanges();
  }

  // Moves the focus out of the editor to a button, as a click would.
  void FocusButton() {
    form->btnExclusion->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([] { return !MemoFocused; }, 5000));
  }
  void FocusEditor() {
    form->JvMemo1->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([] { return MemoFocused; }, 5000));
  }

  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

  // Where the windows built here keep Vellumor.xml. Empty: a fresh folder for
  // each window, so that none reads what another left and nothing lands in
  // the build tree.
  QString settingsFolder;
  // Whether settingsFolder is taken for the user's own configuration folder.
  bool settingsPerUser = false;
  std::vector<std::unique_ptr<QTemporaryDir>> settingsDirs;
  FakeClock clock;
  ErrorBoxRecorder errors;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<QSignalSpy> changes;
};

}  // namespace vellumor::testing
