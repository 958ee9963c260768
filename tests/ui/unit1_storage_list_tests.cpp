// The exclusion list and the settings file as the main window uses them:
// read once while the window is built, the list loaded at the first show,
// saved by the close handler, and the file written once when the window is
// destroyed; with what happens when the file is read-only, damaged, cannot be
// written, or the session ends.

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QTimer>

#include "settings/ExclusionListStore.h"
#include "settings/SettingsXml.h"
#include "tests/ui/unit1_storage_support.h"

namespace vellumor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class ListStoreTest : public StorageTest {};

TEST_F(ListStoreTest, FirstRunWritesThePlacementThenAnEmptyListAtTheEnd) {
  QRect frame;
  Run([&] {
    EXPECT_TRUE(ListItems().empty());
    EXPECT_TRUE(form->cbClipAutoOnOff->isChecked());
    // Taken inside the run, because the window no longer exists once Run returns.
    frame = Frame(*form);
  });
  // Nothing is written before the end of the run, and the end always writes.
  const QString expectedRect = QStringLiteral("%1,%2,%3,%4")
                                   .arg(frame.left())
                                   .arg(frame.top())
                                   .arg(frame.left() + frame.width())
                                   .arg(frame.top() + frame.height());
  // The right and bottom edges are stored as left plus width and top plus height. A frame at 100
  // that is 400 wide gives 500, where QRect::right() would give 499.
  const std::string rect = expectedRect.toStdString();
  // The whole file is compared byte for byte, so the order of the elements counts as well as their
  // values. An empty list is stored as a count of -1.
  EXPECT_EQ(ReadSettings(), SettingsText({
                                {"FormVersion", "0"},
                                {"ShowCmd", "1"},
                                {"Flags", "0"},
                                {"PixelsPerInch", "96"},
                                {"MinMaxPos_1280x1024_", "-1,-1,-1,-1"},
                                {"MinMaxPos", "-1,-1,-1,-1"},
                                {"NormPos_1280x1024_", rect},
                                {"NormPos", rect},
                                {"cbClipAutoOnOff_Checked", "TRUE"},
                                {"ExclusionCount", "-1"},
                            }));
}

TEST_F(ListStoreTest, NothingIsWrittenBeforeTheWindowIsDestroyed) {
  Start(clipboard);
  // Closing runs the close handler but leaves the window object alive, which separates saving the
  // list from writing the file.
  form->close();
  EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
  Destroy();
  EXPECT_TRUE(QFileInfo::exists(SettingsPath()));
}

TEST_F(ListStoreTest, TheListSurvivesARestartInItsOrder) {
  Run([&] {
    Form2->AppendItem(u"apple");
    Form2->AppendItem(u"new york");
  });
  const Stored stored = ReadBack();
  // The count is the index of the last item, not the number of items: two items give 1, one gives
  // 0 and none gives -1.
  EXPECT_EQ(stored.Text("ExclusionCount"), "1");
  EXPECT_EQ(stored.Text("Item0"), "apple");
  EXPECT_EQ(stored.Text("Item1"), "new york");
  Run([&] { EXPECT_THAT(ListItems(), ElementsAre(u"apple", u"new york")); });
}

TEST_F(ListStoreTest, ShrinkingTheListLeavesTheOldItemsInTheFile) {
  // A count of 2 means the indexes 0 to 2, so all three items load. After the list shrinks to one
  // item, only Item0 and the count are rewritten; Item1 and Item2 stay behind, and the count of 0
  // keeps the next start from loading them.
  WriteSettings({{"ExclusionCount", "2"}, {"Item0", "one"}, {"Item1", "two"}, {"Item2", "three"}});
  Run([&] {
    ASSERT_THAT(ListItems(), ElementsAre(u"one", u"two", u"three"));
    Form2->ExList->clear();
    Form2->AppendItem(u"only");
  });
  const Stored stored = ReadBack();
  EXPECT_EQ(stored.Text("ExclusionCount"), "0");
  EXPECT_EQ(stored.Text("Item0"), "only");
  EXPECT_EQ(stored.Text("Item1"), "two");
  EXPECT_EQ(stored.Text("Item2"), "three");
  Run([&] { EXPECT_THAT(ListItems(), ElementsAre(u"only")); });
}

TEST_F(ListStoreTest, TheCountDecidesHowManyItemsLoad) {
  struct CountCase {
    const char* name;
    std::vector<StoredValue> values;
    std::vector<std::u16string> loaded;
  };
  // The loaded size is the count plus one. A count of 2 with only Item0 present gives three
  // entries, the missing ones empty. A count that is no number, lies below -1 or is absent gives
  // an empty list. Repeats and empty texts are kept in their places.
  const CountCase cases[] = {
      {"count beyond the items",
       {{"ExclusionCount", "2"}, {"Item0", "apple"}},
       {u"apple", u"", u""}},
      {"not a number", {{"ExclusionCount", "abc"}, {"Item0", "apple"}}, {}},
      {"below -1", {{"ExclusionCount", "-5"}, {"Item0", "apple"}}, {}},
      {"no count", {{"Item0", "apple"}}, {}},
      {"repeats and empty texts",
       {{"ExclusionCount", "2"}, {"Item0", "a"}, {"Item1", ""}, {"Item2", "a"}},
       {u"a", u"", u"a"}},
      {"escaped texts",
       {{"ExclusionCount", "1"}, {"Item0", "AT&amp;T &lt;x&gt;"}, {"Item1", "caf&#xE9;"}},
       {u"AT&T <x>", u"caf\u00e9"}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(c.values);
    Start(clipboard);
    EXPECT_THAT(ListItems(), ElementsAreArray(c.loaded));
    // The window must be gone before the next case writes its file, since destroying it writes the
    // settings too.
    Destroy();
  }
}

TEST_F(ListStoreTest, AHugeCountIsBoundedAndTheStartFinishes) {
  // The largest 32-bit signed integer: adding one to it to get the number of items would overflow
  // an int, and loading that many would never finish in practice.
  WriteSettings({{"ExclusionCount", "2147483647"}, {"Item0", "apple"}});
  Start(clipboard);
  const std::vector<std::u16string> items = ListItems();
  // Fatal on purpose: front() and back() below must not be called on an empty vector.
  ASSERT_EQ(items.size(), static_cast<size_t>(kMaxExclusionItems));
  EXPECT_EQ(items.front(), u"apple");
  EXPECT_EQ(items.back(), u"");
  EXPECT_TRUE(errors.boxes.empty());
  Destroy();
}

TEST_F(ListStoreTest, EndingWithoutAnyChangeStillRewritesTheFile) {
  // One line, an unknown element: not the program's own layout.
  const QByteArray original =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Configuration><Other>kept</Other>"
      "<Form1><ExclusionCount>0</ExclusionCount><Item0>apple</Item0></Form1></Configuration>";
  WriteSettings(original);
  Run();
  const QByteArray written = ReadSettings();
  EXPECT_NE(written, original);
  // The unknown element survives, but in the program's own layout: two spaces for each level below
  // the root and CRLF line ends, where the original had everything on one line.
  EXPECT_TRUE(written.contains("  <Other>kept</Other>\r\n"));
  EXPECT_TRUE(written.contains("    <Item0>apple</Item0>\r\n"));
  EXPECT_TRUE(errors.boxes.empty());
}

TEST_F(ListStoreTest, AReadOnlyFileIsReadAndNeverWritten) {
  const QByteArray original = SettingsText(
      {{"cbClipAutoOnOff_Checked", "FALSE"}, {"ExclusionCount", "0"}, {"Item0", "apple"}});
  WriteSettings(original);
  // Root can open a file of mode 0444 for writing, and replacing it needs only a writable folder.
  // The mode itself therefore has to be looked at for this test to pass under root.
  ASSERT_EQ(::chmod(QFile::encodeName(SettingsPath()).constData(), 0444), 0);
  const QDateTime before = QFileInfo(SettingsPath()).lastModified();
  Run([&] {
    EXPECT_THAT(ListItems(), ElementsAre(u"apple"));
    EXPECT_FALSE(form->cbClipAutoOnOff->isChecked());
    // The list and the switch both change, so a write at the end would be sure to alter the bytes.
    Form2->AppendItem(u"pear");
    form->cbClipAutoOnOff->setChecked(true);
  });
  EXPECT_EQ(ReadSettings(), original);
  // Catches a rewrite with the same bytes, which the comparison above would miss.
  EXPECT_EQ(QFileInfo(SettingsPath()).lastModified(), before);
  EXPECT_EQ(QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden).size(), 1)
      << "a read-only file leaves nothing beside it";
  EXPECT_TRUE(errors.boxes.empty());
}

// Even root cannot create a folder below a plain file.
TEST_F(ListStoreTest, AFolderThatCannotBeWrittenGivesAnErrorBoxAtTheEnd) {
  const QString plain = QDir(folder.path()).filePath(QStringLiteral("plain"));
  {
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A path that runs through a plain file fails with "Not a directory" whatever rights the process
  // has.
  settingsFolder = QDir(plain).filePath(QStringLiteral("settings"));
  Run([&] { Form2->AppendItem(u"apple"); });
  ASSERT_EQ(errors.boxes.size(), 1u);
  EXPECT_EQ(errors.boxes[0].caption, ErrorBoxCaption());
  EXPECT_THAT(errors.boxes[0].message.toStdString(), HasSubstr(SettingsPath().toStdString()));
  EXPECT_THAT(errors.boxes[0].message.toStdString(), HasSubstr("Not a directory"));
}

// The user's configuration folder as another user left it: open to all, with
// a list of theirs in it. Nothing is read from it or written to it, and the
// user is told at the start. (Root owns nothing another user made either.)
TEST_F(ListStoreTest, AUserFolderOwnedBySomeoneElseIsNeitherReadNorWritten) {
  const QByteArray planted = SettingsText({{"ExclusionCount", "1"}, {"Item0", "planted"}});
  WriteSettings(planted);
  const QByteArray folderName = QFile::encodeName(settingsFolder);
  const QByteArray fileName = QFile::encodeName(SettingsPath());
  ASSERT_EQ(::chmod(folderName.constData(), 0777), 0);
  ASSERT_EQ(::chmod(fileName.constData(), 0666), 0);
  // Done last, because a process without root's rights could not change the folder's mode after
  // giving it away. Only the folder changes hands, so it is the folder's owner that must keep the
  // planted list from being read.
  ASSERT_EQ(::chown(folderName.constData(), 65534, 65534), 0) << "needs root or CAP_CHOWN";
  settingsPerUser = true;
  Start(clipboard);
  EXPECT_TRUE(ListItems().empty());
  ASSERT_EVENTUALLY(errors.boxes.size() == 1u);
  EXPECT_THAT(errors.boxes[0].message.toStdString(), HasSubstr(folderName.toStdString()));
  EXPECT_THAT(errors.boxes[0].message.toStdString(), HasSubstr("will not save"));
  // Gives the run something of its own to save, so that the unchanged file below means that saving
  // was really held back.
  Form2->AppendItem(u"mine");
  form->close();
  Destroy();
  EXPECT_EQ(ReadSettings(), planted);
  EXPECT_EQ(QFileInfo(SettingsPath()).permissions() & QFileDevice::WriteOther,
            QFileDevice::WriteOther)
      << "another user's file keeps its own mode";
  EXPECT_EQ(errors.boxes.size(), 1u) << "the end of the run writes nothing, so says nothing";
  settingsPerUser = false;
}

TEST_F(ListStoreTest, ADamagedFileStartsWithDefaultsIsReportedAndKept) {
  const QByteArray damaged =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Configuration>\r\n  <Form1>\r\n"
      "    <ExclusionCount>0</ExclusionCount>\r\n    <Item0>apple</Wrong>\r\n";
  // The same parser is run directly to get the line and the reason that the message must carry.
  // The assertion after it makes sure that the sample really fails to parse.
  const XmlParseResult parsed = ParseSettingsXml(damaged.toStdString());
  ASSERT_FALSE(parsed.document);
  WriteSettings(damaged);

  Start(clipboard);
  // The count and the first item stand before the faulty end tag, yet nothing of the half-read
  // file is used.
  EXPECT_TRUE(ListItems().empty());
  EXPECT_TRUE(form->cbClipAutoOnOff->isChecked());
  // Shown once the window is up.
  ASSERT_EVENTUALLY(errors.boxes.size() == 1u);
  const std::string message = errors.boxes[0].message.toStdString();
  EXPECT_THAT(message, HasSubstr(SettingsPath().toStdString()));
  EXPECT_THAT(message, HasSubstr("line " + std::to_string(parsed.error.line)));
  // Item0, whose end tag does not match, is on the fifth line: the declaration, Configuration,
  // Form1 and ExclusionCount come before it.
  EXPECT_EQ(parsed.error.line, 5);
  EXPECT_THAT(message, HasSubstr(parsed.error.reason));
  Form2->AppendItem(u"pear");
  form->close();
  Destroy();

  QFile kept(SettingsPath() + QStringLiteral(".damaged"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), damaged);
  // The damaged text was kept under the other name, so the run could write a fresh file in its
  // place.
  EXPECT_EQ(ReadBack().Text("Item0"), "pear");
  EXPECT_EQ(errors.boxes.size(), 1u);
}

TEST_F(ListStoreTest, AFileThatCannotBeReadIsReportedAndLeftAlone) {
  // A folder where the file should be: it exists, and reading it fails.
  ASSERT_TRUE(QDir(settingsFolder).mkdir(QStringLiteral("Vellumor.xml")));
  Run([&] {
    EXPECT_TRUE(ListItems().empty());
    ASSERT_EVENTUALLY(errors.boxes.size() == 1u);
    EXPECT_THAT(errors.boxes[0].message.toStdString(), HasSubstr(SettingsPath().toStdString()));
    EXPECT_THAT(errors.boxes[0].message.toStdString(), HasSubstr("Is a directory"));
    Form2->AppendItem(u"apple");
  });
  // Unlike a damaged file, what cannot be read is neither moved aside nor replaced, although the
  // list had a new item to save.
  EXPECT_TRUE(QFileInfo(SettingsPath()).isDir());
  EXPECT_EQ(errors.boxes.size(), 1u) << "nothing was written, so nothing failed";
}

// The session's end may take the process down before the close handler
// runs; the run's list is saved all the same.
TEST_F(ListStoreTest, TheSessionsEndWritesTheListAtOnce) {
  Start(clipboard);
  Form2->AppendItem(u"iphone");
  form->cbClipAutoOnOff->setChecked(false);
  // What commitDataRequest runs.
  EXPECT_FALSE(form->SaveForSessionEnd().has_value());
  {
    // Read before Destroy, so these values can only come from the save for the session's end.
    const Stored stored = ReadBack();
    EXPECT_EQ(stored.Text("ExclusionCount"), "0");
    EXPECT_EQ(stored.Text("Item0"), "iphone");
    EXPECT_EQ(stored.Text("cbClipAutoOnOff_Checked"), "FALSE");
  }
  // There was no close before this. The write on destruction must not put back an older list over
  // the one just saved.
  Destroy();
  EXPECT_EQ(ReadBack().Text("Item0"), "iphone");
}

// Quitting closes the visible windows only: a window hidden to the
// notification area gets no close query and no close handler.
TEST_F(ListStoreTest, QuittingWithTheWindowHiddenStillSavesTheList) {
  Start(clipboard);
  Form2->AppendItem(u"iphone");
  form->hide();
  // Queued, because a quit called before exec() has started its loop would have no effect.
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  QTimer guard;
  // Ends the loop if the quit never gets through; the exit code 99 then fails the check for 0
  // instead of leaving the test hanging.
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(15000);
  EXPECT_EQ(QApplication::exec(), 0);
  Destroy();
  const Stored stored = ReadBack();
  EXPECT_EQ(stored.Text("ExclusionCount"), "0");
  EXPECT_EQ(stored.Text("Item0"), "iphone");
  // The window was hidden at the end, yet it is stored with the same value as a normal window in
  // the first test.
  EXPECT_EQ(stored.Text("ShowCmd"), "1");
}

TEST_F(ListStoreTest, DestroyedWithoutClosingSavesThePlacementButNotTheList) {
  WriteSettings({{"ExclusionCount", "0"}, {"Item0", "apple"}});
  Start(clipboard);
  Form2->AppendItem(u"pear");
  // No close and no quit came first, so nothing has handed over the list with the new item.
  Destroy();
  const Stored stored = ReadBack();
  // With "pear" saved the count would be 1. FormVersion was not in the file written above, so
  // finding it shows that the placement was stored.
  EXPECT_EQ(stored.Text("ExclusionCount"), "0");
  EXPECT_EQ(stored.Text("FormVersion"), "0");
  EXPECT_EQ(stored.Text("cbClipAutoOnOff_Checked"), "TRUE");
}

}  // namespace
}  // namespace vellumor::testing
