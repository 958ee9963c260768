// The settings file during the run: a while (a second in the program, less
// here) after a change that the file keeps, the window's values are written,
// the same bytes the end of the run writes; a burst of changes is written
// once; nothing before the first show, nothing for a read-only file, and a
// failed write is left to the end, which reports it.

#include <sys/stat.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>

#include "tests/ui/unit1_storage_support.h"
#include "ui/SettingsAutoSave.h"

namespace vellumor::testing {
namespace {

// Long enough for a write that is due.
constexpr int kWrittenWithinMs = 3000;
// The delay after a change for most cases here: the second the program waits
// only slows them down.
constexpr std::chrono::milliseconds kShortDelay{50};

class AutoSaveTest : public StorageTest {
 protected:
  // The window built with a short delay, then shown.
  void StartShort() {
    Create(clipboard);
    form->AutoSave().SetDelay(kShortDelay);
    Show();
  }
  // No write is due, also once the window system's events so far have
  // arrived.
  bool Quiet() {
    if (form->AutoSave().Pending()) return false;
    QGuiApplication::sync();
    return !form->AutoSave().Pending();
  }
  // Until the write that is due, if any, has run.
  void WaitQuiet() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return Quiet(); }, kWrittenWithinMs))
        << "the write that was due never ran";
  }
  // Once the first run has written the window's first place.
  void StartSettled() {
    StartShort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ReadSettings().isEmpty(); }, kWrittenWithinMs))
        << "the first place was never written";
    WaitQuiet();
  }
  void AddItem(const QString& text) {
    Form2->edAdd->setText(text);
    Form2->btnAddClick(Form2->btnAdd);
  }
};

struct ChangeCase {
  const char* name;
  std::function<void(TForm1&)> change;
  std::string element;  // an element whose text the change sets
  std::string text;
};

class AutoSaveChangeTest : public AutoSaveTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(AutoSaveChangeTest, IsWrittenAfterTheDelayWithTheBytesTheEndWrites) {
  StartSettled();
  AddItem(QStringLiteral("first"));
  AddItem(QStringLiteral("second"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return ReadBack().Text("Item1") == "second"; }, kWrittenWithinMs));

  const QByteArray before = ReadSettings();
  GetParam().change(*form);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadSettings() != before; }, kWrittenWithinMs))
      << "not written after the change";
  if (!GetParam().element.empty()) {
    EXPECT_EQ(ReadBack().Text(GetParam().element), GetParam().text);
  }
  // The window manager may answer a move or a resize in more than one step.
  WaitQuiet();
  const QByteArray during = ReadSettings();

  EXPECT_TRUE(form->close());
  Destroy();
  EXPECT_EQ(ReadSettings(), during) << "the end of the run wrote other bytes";
  EXPECT_TRUE(errors.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AutoSaveChangeTest,
    ::testing::Values(
        ChangeCase{"AnItemAdded",
                   [](TForm1&) {
                     Form2->edAdd->setText(QStringLiteral("third"));
                     Form2->btnAddClick(Form2->btnAdd);
                   },
                   "Item2", "third"},
        ChangeCase{"AnItemDeleted",
                   [](TForm1&) {
                     Form2->ExList->setCurrentRow(0);
                     Form2->miDeleteClick(Form2->miDelete);
                   },
                   "ExclusionCount", "0"},
        ChangeCase{"TheMonitorSwitch", [](TForm1& f) { f.cbClipAutoOnOff->setChecked(false); },
                   "cbClipAutoOnOff_Checked", "FALSE"},
        ChangeCase{"AMove", [](TForm1& f) { f.move(f.pos() + QPoint(37, 23)); }, "", ""},
        ChangeCase{"AResize", [](TForm1& f) { f.resize(f.size() + QSize(41, 29)); }, "", ""},
        ChangeCase{"Maximised", [](TForm1& f) { f.showMaximized(); }, "ShowCmd", "3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoSaveTest, ABurstOfChangesIsWrittenOnceAndNoChangeIsNotWritten) {
  StartSettled();
  const auto inode = [&] {
    struct stat st {};
    ::stat(QFile::encodeName(SettingsPath()).constData(), &st);
    return st.st_ino;
  };
  // The changes come with the events of the window system between them,
  // each well within the program's own delay of the one before.
  form->AutoSave().SetDelay(SettingsAutoSave::kDelay);
  // Every write replaces the file: a new inode each time.
  std::vector<ino_t> inodes{inode()};
  for (int i = 0; i < 10; ++i) {
    AddItem(QStringLiteral("word%1").arg(i));
    QGuiApplication::sync();
    if (inode() != inodes.back()) inodes.push_back(inode());
  }
  EXPECT_EQ(inodes.size(), 1u) << "written during the burst";
  ASSERT_NO_FATAL_FAILURE(WaitQuiet());
  if (inode() != inodes.back()) inodes.push_back(inode());
  EXPECT_EQ(inodes.size(), 2u) << "written " << inodes.size() - 1 << " times";
  EXPECT_EQ(ReadBack().Text("Item9"), "word9");

  // The switch there and back: the document comes out as the file has it,
  // and nothing is written.
  form->AutoSave().SetDelay(kShortDelay);
  const ino_t settled = inode();
  form->cbClipAutoOnOff->setChecked(false);
  form->cbClipAutoOnOff->setChecked(true);
  ASSERT_TRUE(form->AutoSave().Pending()) << "the switch was not seen";
  ASSERT_NO_FATAL_FAILURE(WaitQuiet());
  EXPECT_EQ(inode(), settled);
}

TEST_F(AutoSaveTest, NothingIsWrittenBeforeTheFirstShow) {
  Create(clipboard);
  form->AutoSave().SetDelay(kShortDelay);
  form->cbClipAutoOnOff->setChecked(false);
  form->resize(500, 450);
  // Only a write that is due can come.
  QGuiApplication::sync();
  EXPECT_FALSE(form->AutoSave().Pending());
  EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
}

TEST_F(AutoSaveTest, AReadOnlyFileIsNotWrittenDuringTheRunEither) {
  WriteSettings({{"ExclusionCount", "0"}, {"Item0", "kept"}});
  ASSERT_EQ(::chmod(QFile::encodeName(SettingsPath()).constData(), 0444), 0);
  const QByteArray before = ReadSettings();
  StartShort();
  AddItem(QStringLiteral("lost"));
  form->cbClipAutoOnOff->setChecked(false);
  ASSERT_TRUE(form->AutoSave().Pending()) << "the changes were not seen";
  ASSERT_NO_FATAL_FAILURE(WaitQuiet());
  EXPECT_EQ(ReadSettings(), before);
  EXPECT_TRUE(errors.boxes.empty());
}

TEST_F(AutoSaveTest, AFailedWriteIsLeftToTheEndWhichReportsIt) {
  // A folder that cannot be made: its parent is a file.
  QFile blocker(QDir(folder.path()).filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  settingsFolder = blocker.fileName() + QStringLiteral("/settings");
  StartShort();
  AddItem(QStringLiteral("word"));
  ASSERT_TRUE(form->AutoSave().Pending()) << "the change was not seen";
  ASSERT_NO_FATAL_FAILURE(WaitQuiet());
  EXPECT_TRUE(errors.boxes.empty()) << "a write during the run reported its failure";
  EXPECT_TRUE(form->close());
  Destroy();
  ASSERT_EQ(errors.boxes.size(), 1u);
  EXPECT_TRUE(errors.boxes.front().message.contains(QStringLiteral("cannot be written")))
      << errors.boxes.front().message.toStdString();
}

}  // namespace
}  // namespace vellumor::testing
