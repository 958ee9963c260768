// Vellumor.xml on disk: start-up read, end-of-run write, and what no failure
// may do to the user's settings.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "settings/ExclusionListStore.h"
#include "settings/FormPlacement.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsXml.h"
#include "tests/settings/settings_test_support.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using testing::Fixture;
using testing::LoadItems;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The close of a first run: placement, switch and an empty list.
TEST(SettingsFileTest, FirstRunCreatesTheFile) {
  TempFolder folder;
  SettingsFile file(folder.path());
  EXPECT_EQ(file.FileName(), folder / "Vellumor.xml");
  // A missing file is no problem to report: Reload gives nullopt and leaves an empty document, and
  // the switch below stays at false so that the close of the run may create the file.
  EXPECT_EQ(file.Reload(), std::nullopt);
  EXPECT_FALSE(file.Exists());
  EXPECT_FALSE(file.ReadOnly());
  FormStorage storage(file.Document(), kMainFormName, file.ReadOnly());
  EXPECT_TRUE(LoadExclusionItems(storage).empty());

  FormPlacementSnapshot snapshot;
  // Read as left, top, right and bottom, the rectangle is 800 by 600 and centred on the 1920 by
  // 1080 desktop: 560 is left free on both sides, 240 above and below.
  snapshot.placement =
      PlacementAsWindowsReports(FormShowState::Normal, {560, 240, 1360, 840}, false);
  snapshot.pixelsPerInch = 96;
  snapshot.desktopWidth = 1920;
  snapshot.desktopHeight = 1080;
  snapshot.clipAutoOnOffChecked = true;
  SaveFormPlacement(storage, snapshot);
  SaveExclusionItems(storage, std::vector<std::u16string>{});
  EXPECT_EQ(file.Flush(), std::nullopt);
  // The comparison is byte for byte, so a change in indentation, line ends, escaping or number
  // format fails here even if the file would still load with the same values.
  EXPECT_EQ(ReadBytes(file.FileName()), Fixture("first_run.xml"));
}

TEST(SettingsFileTest, TheListSurvivesARestart) {
  TempFolder folder;
  {
    SettingsFile file(folder.path());
    // The result can go unchecked because the folder is new and the file does not exist yet. The
    // inner scope destroys this object before the next one is made, so the list can only come back
    // from disk.
    file.Reload();
    FormStorage storage(file.Document());
    SaveExclusionItems(storage, std::vector<std::u16string>{u"apple", u"new york"});
    ASSERT_EQ(file.Flush(), std::nullopt);
  }
  EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), Fixture("two_items.xml"));
  SettingsFile next(folder.path());
  EXPECT_EQ(next.Reload(), std::nullopt);
  EXPECT_TRUE(next.Exists());
  EXPECT_EQ(LoadItems(next), (std::vector<std::u16string>{u"apple", u"new york"}));
}

TEST(SettingsFileTest, EveryEndRewritesTheFileInOurLayout) {
  TempFolder folder;
  // The input differs from our layout in several ways: no byte order mark, no declaration, bare
  // LF, one-space indents and a raw two-byte character. C3 A9 decodes to U+00E9, which is written
  // back as &#xE9;. Item0 lies beyond a count of 0 and still survives, since Flush writes the
  // document as loaded rather than a list rebuilt from it.
  WriteBytes(folder / "Vellumor.xml",
             "<Configuration>\n <Form1>\n  <ExclusionCount>0</ExclusionCount>\n"
             "  <Item0>caf\xC3\xA9</Item0>\n </Form1>\n</Configuration>\n");
  SettingsFile file(folder.path());
  ASSERT_EQ(file.Reload(), std::nullopt);
  // Nothing was changed since Reload, and Flush writes all the same.
  ASSERT_EQ(file.Flush(), std::nullopt);
  EXPECT_EQ(ReadBytes(file.FileName()),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
            "<Configuration>\r\n  <Form1>\r\n    <ExclusionCount>0</ExclusionCount>\r\n"
            "    <Item0>caf&#xE9;</Item0>\r\n  </Form1>\r\n</Configuration>\r\n");
}

TEST(SettingsFileTest, TheFolderIsCreatedWhenMissing) {
  TempFolder folder;
  SettingsFile file(folder / "not" / "yet");
  ASSERT_EQ(file.Reload(), std::nullopt);
  EXPECT_EQ(file.Flush(), std::nullopt);
  EXPECT_EQ(ReadBytes(folder / "not" / "yet" / "Vellumor.xml"),
            WriteSettingsXml(SettingsDocument()));
}

#ifndef _WIN32
// Modes of a group and links owned by uid are POSIX only.
TEST(SettingsFileTest, TheFileKeepsItsPermissionsAndStaysALink) {
  TempFolder folder;
  WriteBytes(folder / "real.xml", Fixture("two_items.xml"));
  fs::permissions(folder / "real.xml", fs::perms(0640));
  fs::create_symlink("real.xml", folder / "Vellumor.xml");
  SettingsFile file(folder.path());
  ASSERT_EQ(file.Reload(), std::nullopt);
  FormStorage storage(file.Document());
  SaveExclusionItems(storage, std::vector<std::u16string>{u"changed"});
  ASSERT_EQ(file.Flush(), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(folder / "Vellumor.xml"));
  EXPECT_EQ(fs::status(folder / "real.xml").permissions(), fs::perms(0640));
  SettingsFile again(folder.path());
  again.Reload();
  EXPECT_EQ(LoadItems(again), std::vector<std::u16string>{u"changed"});
}

#endif

// Root may write to anything, so the mode bits are what tells a read-only file.
TEST(SettingsFileTest, AReadOnlyFileIsReadAndNeverWritten) {
  TempFolder folder;
  const std::string bytes = Fixture("two_items.xml");
  WriteBytes(folder / "Vellumor.xml", bytes);
  fs::permissions(folder / "Vellumor.xml", fs::perms(0444));
  SettingsFile file(folder.path());
  EXPECT_EQ(file.Reload(), std::nullopt);
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_EQ(LoadItems(file), (std::vector<std::u16string>{u"apple", u"new york"}));

  const SettingsDocument before = file.Document();
  // The third argument makes the storage drop what is saved through it, which is why the document
  // still equals the copy taken above. Flush then skips the file as well and reports no problem,
  // since not writing is the intended result.
  FormStorage storage(file.Document(), kMainFormName, file.ReadOnly());
  SaveFormPlacement(storage, FormPlacementSnapshot{});
  SaveExclusionItems(storage, std::vector<std::u16string>{u"lost"});
  EXPECT_EQ(file.Document(), before);
  EXPECT_EQ(file.Flush(), std::nullopt);
  EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), bytes);
  EXPECT_EQ(fs::status(folder / "Vellumor.xml").permissions(), fs::perms(0444));
  // Counting the entries also rules out a temporary or a kept copy beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(SettingsFileTest, AFileThatCannotBeReadIsReportedAndLeftAlone) {
  TempFolder folder;
  fs::create_directory(folder / "Vellumor.xml");  // EISDIR, as root too
  SettingsFile file(folder.path());
  const std::optional<SettingsProblem> problem = file.Reload();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->kind, SettingsProblem::Kind::Unreadable);
  EXPECT_NE(problem->Message().find((folder / "Vellumor.xml").string()), std::string::npos);
  EXPECT_NE(problem->Message().find("Is a directory"), std::string::npos) << problem->Message();
  // An unreadable file turns the switch on, so the defaults now in memory cannot replace content
  // that nobody has seen. The Flush below is therefore a silent success that does nothing.
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_EQ(file.Flush(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(folder / "Vellumor.xml"));
}

// ---------------------------------------------------------------------------
// A folder we cannot write to. Tests may run as root, where permission bits
// stop nothing, so the main case makes the folder's path run through a
// regular file: creating it fails with ENOTDIR for every user.

TEST(SettingsFileTest, AnUnwritableFolderGivesAnErrorNamingTheFileAndTheReason) {
  TempFolder folder;
  WriteBytes(folder / "plain-file", "x");
  struct Case {
    fs::path programFolder;
    std::string reason;
  };
  std::vector<Case> cases{
      {folder / "plain-file" / "bin", "Not a directory"},
  };
#ifndef _WIN32
  if (::geteuid() != 0) {
    fs::create_directory(folder / "locked");
    fs::permissions(folder / "locked", fs::perms(0555));
    cases.push_back({folder / "locked", "Permission denied"});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programFolder);
    SettingsFile file(c.programFolder);
    ASSERT_EQ(file.Reload(), std::nullopt);
    FormStorage storage(file.Document());
    SaveExclusionItems(storage, std::vector<std::u16string>{u"apple"});
    const std::optional<SettingsProblem> problem = file.Flush();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->kind, SettingsProblem::Kind::WriteFailed);
    EXPECT_EQ(problem->fileName, (c.programFolder / "Vellumor.xml").string());
    EXPECT_EQ(problem->reason, c.reason);
    EXPECT_NE(problem->Message().find(problem->fileName), std::string::npos);
    EXPECT_NE(problem->Message().find(c.reason), std::string::npos);
  }
}

TEST(SettingsFileTest, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
  TempFolder folder;
  const std::string bytes = Fixture("two_items.xml");
  WriteBytes(folder / "Vellumor.xml", bytes);
  // A folder where the file should be: the rename over it fails at the end.
  fs::create_directory(folder / "blocked.xml");
  WriteBytes(folder / "blocked.xml" / "inside", "x");
  const std::optional<std::string> reason = ReplaceFileAtomically(folder / "blocked.xml", "new");
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, "Is a directory");
  EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), bytes);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Vellumor.xml", "blocked.xml"}));
}

// ---------------------------------------------------------------------------
// A damaged file

TEST(SettingsFileTest, ADamagedFileIsReportedKeptAndReplaced) {
  struct Case {
    const char* what;
    std::string bytes;
    int line;
    std::string reason;
  };
  const Case cases[] = {
      {"not well-formed",
       "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Form1>\r\n    <Item0>a</Item1>\r\n", 4,
       "</Item1> where </Item0> was expected"},
      {"undecodable", "\xEF\xBB\xBF<Configuration>\n<Form1>\xFF</Form1></Configuration>", 2,
       "byte 0xFF is not valid UTF-8"},
      {"cut short", "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Fo", 3,
       "the start tag of <Fo> is not closed"},
      {"empty", "", 1, "the file holds no root element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so that a kept copy from one cannot be taken for that of the next.
    TempFolder folder;
    WriteBytes(folder / "Vellumor.xml", c.bytes);
    SettingsFile file(folder.path());
    const std::optional<SettingsProblem> problem = file.Reload();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->kind, SettingsProblem::Kind::Damaged);
    EXPECT_EQ(problem->fileName, (folder / "Vellumor.xml").string());
    EXPECT_EQ(problem->line, c.line);
    EXPECT_EQ(problem->reason, c.reason);
    EXPECT_EQ(file.LoadProblem(), problem);
    const std::string message = problem->Message();
    EXPECT_NE(message.find(problem->fileName), std::string::npos) << message;
    EXPECT_NE(message.find("line " + std::to_string(c.line)), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // The message already names the copy, although it is made only by the first Flush, as the
    // checks below show.
    EXPECT_NE(message.find("Vellumor.xml.damaged"), std::string::npos) << message;

    // Defaults, and the file is not touched until it is written over.
    EXPECT_EQ(file.Document(), SettingsDocument());
    // Unlike an unreadable file, a damaged one may be replaced, because its bytes are kept first.
    EXPECT_FALSE(file.ReadOnly());
    EXPECT_FALSE(fs::exists(folder / "Vellumor.xml.damaged"));
    EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), c.bytes);

    FormStorage storage(file.Document());
    SaveExclusionItems(storage, std::vector<std::u16string>{u"fresh"});
    EXPECT_EQ(file.Flush(), std::nullopt);
    EXPECT_EQ(ReadBytes(folder / "Vellumor.xml.damaged"), c.bytes);
    SettingsFile next(folder.path());
    EXPECT_EQ(next.Reload(), std::nullopt);
    EXPECT_EQ(LoadItems(next), std::vector<std::u16string>{u"fresh"});

    // A second write of the same run leaves the kept copy as it was.
    EXPECT_EQ(file.Flush(), std::nullopt);
    // By now the file holds the fresh list. Copying it again would overwrite the only remaining
    // copy of the user's damaged bytes.
    EXPECT_EQ(ReadBytes(folder / "Vellumor.xml.damaged"), c.bytes);
  }
}

TEST(SettingsFileTest, ADamagedFileThatIsNeverWrittenIsNotCopied) {
  TempFolder folder;
  WriteBytes(folder / "Vellumor.xml", "<Configuration>");
  {
    SettingsFile file(folder.path());
    ASSERT_TRUE(file.Reload().has_value());
  }
  // The object is already destroyed here, so this covers its destructor as well as Reload: neither
  // makes the copy.
  EXPECT_FALSE(fs::exists(folder / "Vellumor.xml.damaged"));
  EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), "<Configuration>");
}

TEST(SettingsFileTest, ADamagedReadOnlyFileIsNeitherCopiedNorWritten) {
  TempFolder folder;
  WriteBytes(folder / "Vellumor.xml", "<Configuration>");
  fs::permissions(folder / "Vellumor.xml", fs::perms(0444));
  SettingsFile file(folder.path());
  ASSERT_TRUE(file.Reload().has_value());
  // The read-only switch is decided before the damage is dealt with, so not even the copy is made
  // and Flush reports nothing.
  EXPECT_EQ(file.Flush(), std::nullopt);
  EXPECT_FALSE(fs::exists(folder / "Vellumor.xml.damaged"));
  EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), "<Configuration>");
}

TEST(SettingsFileTest, WhenTheDamagedCopyCannotBeKeptTheFileIsNotReplaced) {
  TempFolder folder;
  WriteBytes(folder / "Vellumor.xml", "<Configuration>");
  // In the way, and the older copies cannot move on either: the oldest is a
  // folder that the next one cannot take the place of.
  for (const char* name :
       {"Vellumor.xml.damaged", "Vellumor.xml.damaged.8", "Vellumor.xml.damaged.9"}) {
    fs::create_directory(folder / name);
    WriteBytes(folder / name / "inside", "x");
  }
  SettingsFile file(folder.path());
  ASSERT_TRUE(file.Reload().has_value());
  const std::optional<SettingsProblem> problem = file.Flush();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->fileName, (folder / "Vellumor.xml.damaged").string());
  EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), "<Configuration>");
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// Killed while writing: a child process writes two large documents in turn
// and is killed at random moments; the file is always one of them, whole.

// Few long items: most of a write is then file work rather than formatting,
// so most kill moments fall inside the file's replacement.
SettingsDocument LargeDocument(const std::u16string& tag, int items) {
  SettingsDocument document;
  FormStorage storage(document);
  std::vector<std::u16string> list;
  list.reserve(static_cast<size_t>(items));
  for (int i = 0; i < items; ++i) {
    list.push_back(tag + u" \u00E9\u0416 <&> " + FormatIntegerValue(i) +
                   std::u16string(2000, u'x'));
  }
  SaveExclusionItems(storage, list);
  return document;
}

void SleepMicroseconds(long us) {
  // The split keeps the nanosecond field below one second: 1500000 becomes 1 s and 500000000 ns.
  // When a signal interrupts the sleep, nanosleep stores the time left in ts, so the loop sleeps
  // only the rest.
  timespec ts{us / 1000000, (us % 1000000) * 1000};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

TEST(SettingsFileTest, AKilledWriteLeavesTheOldFileOrTheNewOneWhole) {
  TempFolder folder;
  const SettingsDocument a = LargeDocument(u"old", 200);
  const SettingsDocument b = LargeDocument(u"new", 300);
  const std::string bytesA = WriteSettingsXml(a);
  const std::string bytesB = WriteSettingsXml(b);

  SettingsFile file(folder.path());
  file.Document() = a;
  ASSERT_EQ(file.Flush(), std::nullopt);
  // One write's duration sets the range of the kill moments.
  const auto start = std::chrono::steady_clock::now();
  file.Document() = b;
  ASSERT_EQ(file.Flush(), std::nullopt);
  file.Document() = a;
  ASSERT_EQ(file.Flush(), std::nullopt);
  const long writeUs = std::max<long>(200, std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - start)
                                                   .count() /
                                               2);

  // Both files are valid documents; the file must always be one of them.
  ASSERT_EQ(ParseSettingsXml(bytesA).document, a);
  ASSERT_EQ(ParseSettingsXml(bytesB).document, b);
  // Ready before the fork, so that a child starts writing at once.
  SettingsFile writeA(folder.path());
  SettingsFile writeB(folder.path());
  writeA.Document() = a;
  writeB.Document() = b;

  std::mt19937 random(12345);
  std::uniform_int_distribution<long> moment(0, 3 * writeUs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  int trials = 0;
  int sawA = 0;
  int sawB = 0;
  int interruptedWrites = 0;
  while (trials < 200 && std::chrono::steady_clock::now() < deadline) {
    ++trials;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      if (::write(ready[1], "r", 1) != 1) ::_exit(4);
      for (unsigned n = 0;; ++n) {
        if ((n % 2 == 0 ? writeB : writeA).Flush()) ::_exit(3);
      }
    }
    ::close(ready[1]);
    char signal = 0;
    const bool started = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    if (started) SleepMicroseconds(moment(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed";

    const std::string now = ReadBytes(folder / "Vellumor.xml");
    ASSERT_TRUE(now == bytesA || now == bytesB)
        << "trial " << trials << ": " << now.size() << " bytes, neither document";
    (now == bytesA ? sawA : sawB)++;

    // A temporary left behind shows the kill fell inside a write; the next
    // start removes it.
    bool interrupted = false;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path().filename() != "Vellumor.xml") interrupted = true;
    }
    interruptedWrites += interrupted;
    SettingsFile next(folder.path());
    ASSERT_EQ(next.Reload(), std::nullopt);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path()))
      left.push_back(entry.path().filename().string());
    ASSERT_EQ(left, std::vector<std::string>{"Vellumor.xml"}) << "trial " << trials;
  }
  // Kills must have fallen inside writes, and before and after completed ones.
  EXPECT_GT(interruptedWrites, 0);
  EXPECT_GT(sawA, 0);
  EXPECT_GT(sawB, 0);
  RecordProperty("trials", trials);
  RecordProperty("interrupted", interruptedWrites);
}

#endif

#ifdef _WIN32
// ---------------------------------------------------------------------------
// Replacing on Windows, where another program (a virus scanner, an indexer)
// may hold the file open without letting it be replaced for a moment.

HANDLE HoldWithoutSharingDeletes(const fs::path& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// Nothing but the settings file, once the replace is over.
std::vector<std::string> NamesBesides(const fs::path& folder) {
  std::vector<std::string> names = testing::Names(folder);
  std::erase(names, "Vellumor.xml");
  return names;
}

TEST(SettingsFileWindowsTest, AReplaceWaitsBrieflyForAFileAnotherProgramHolds) {
  struct Case {
    const char* what;
    int releasedAfterWaits;  // -1: never
    bool replaced;
  } const cases[] = {
      {"let go after the first refusal", 1, true},
      {"let go after three", 3, true},
      {"held for good", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteBytes(folder / "Vellumor.xml", "old");
    HANDLE held = HoldWithoutSharingDeletes(folder / "Vellumor.xml");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    int waits = 0;
    int waitedMs = 0;
    files::SetRetryWait([&](int ms) {
      waitedMs += ms;
      if (++waits == c.releasedAfterWaits) ::CloseHandle(std::exchange(held, nullptr));
    });
    const std::optional<std::string> reason = ReplaceFileAtomically(folder / "Vellumor.xml", "new");
    files::SetRetryWait({});
    if (held) ::CloseHandle(held);
    EXPECT_EQ(reason.has_value(), !c.replaced) << reason.value_or("replaced");
    EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), c.replaced ? "new" : "old");
    EXPECT_EQ(NamesBesides(folder.path()), std::vector<std::string>{});
    if (c.replaced) {
      EXPECT_EQ(waits, c.releasedAfterWaits);
    } else {
      // Bounded: the program's end is not held up for long.
      EXPECT_GT(waits, 0);
      EXPECT_LT(waitedMs, 1000);
    }
  }
}

// A file marked read-only is replaced as POSIX's rename replaces a file of
// mode 0444, and keeps its mark; the program never writes one (see
// AReadOnlyFileIsReadAndNeverWritten).
TEST(SettingsFileWindowsTest, AFileMarkedReadOnlyIsReplacedAndStaysMarked) {
  TempFolder folder;
  WriteBytes(folder / "Vellumor.xml", "old");
  ASSERT_TRUE(::SetFileAttributesW((folder / "Vellumor.xml").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ReplaceFileAtomically(folder / "Vellumor.xml", "new"), std::nullopt);
  EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), "new");
  EXPECT_TRUE(::GetFileAttributesW((folder / "Vellumor.xml").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(NamesBesides(folder.path()), std::vector<std::string>{});
}

// A replaced file keeps what Explorer shows of it.
TEST(SettingsFileWindowsTest, AReplacedFileKeepsItsAttributes) {
  TempFolder folder;
  WriteBytes(folder / "Vellumor.xml", "old");
  ASSERT_TRUE(::SetFileAttributesW((folder / "Vellumor.xml").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(ReplaceFileAtomically(folder / "Vellumor.xml", "new"), std::nullopt);
  EXPECT_EQ(ReadBytes(folder / "Vellumor.xml"), "new");
  EXPECT_TRUE(::GetFileAttributesW((folder / "Vellumor.xml").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}
#endif

}  // namespace
}  // namespace vellumor
