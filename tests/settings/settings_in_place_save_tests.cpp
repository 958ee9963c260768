// Vellumor.xml rewritten in place, where its folder takes no temporary: the
// journal that makes a kill at any moment leave the old file or the new one,
// as the next start finds them.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "settings/ExclusionListStore.h"
#include "settings/InPlaceSave.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsXml.h"
#include "tests/settings/settings_test_support.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using testing::Described;
using testing::Fixture;
using testing::LoadItems;
using testing::Names;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;
#ifndef _WIN32
using testing::InChild;
using testing::kStranger;
using testing::TestUser;
#endif

// NextStart tells the two lists apart by value and calls anything else "other". kOld is the list
// that two_items.xml holds, so an untouched file reads as "old".
const std::vector<std::u16string> kOld{u"apple", u"new york"};
const std::vector<std::u16string> kNew{u"shared", u"by all"};

// The bytes a save of kNew writes over two_items.xml.
std::string NewBytes() {
  // Starting from the parsed fixture, not an empty document, keeps whatever else the file holds.
  // The result is then what a program gives that reads the file, changes the list and saves. The
  // storage edits read.document itself, which is why that same document is serialized at the end.
  XmlParseResult read = ParseSettingsXml(Fixture("two_items.xml"));
  FormStorage storage(*read.document);
  SaveExclusionItems(storage, kNew);
  return WriteSettingsXml(*read.document);
}

#ifndef _WIN32
// A folder the user may not write, and a user who runs the save there: POSIX
// owners and modes.
// One copy in a shared folder: the folder is root's, the file everyone's;
// the user's journal folder under a state folder of the user's own.
struct SharedFolder {
  TempFolder folder;
  TempFolder state;
  // Without a user the state folder keeps its owner, the account running the test. The user in the
  // child then has nowhere to make a journal, which is what WithoutAJournalTheFileIsNotTouched
  // needs.
  explicit SharedFolder(const TestUser* user = nullptr) {
    // The user must reach it through the temporary folder's parent.
    fs::permissions(folder.path(), fs::perms(0755));
    // Mode 0666 on the file and 0755 on its folder together force the in-place path. The user can
    // open and overwrite the file but can add or rename nothing beside it, so neither a temporary
    // nor a journal fits there.
    WriteBytes(folder / "Vellumor.xml", Fixture("two_items.xml"));
    fs::permissions(folder / "Vellumor.xml", fs::perms(0666));
    if (user) ::chown(state.path().c_str(), user->uid(), user->gid());
  }
  fs::path File() const { return folder / "Vellumor.xml"; }
  // Only the path is built here. Nothing creates the folder in advance, so a save has to make it
  // under the state folder.
  fs::path JournalFolder() const { return state / "Vellumor"; }
  // In the child, before anything asks for the user's folders.
  void UseState() const { ::setenv("XDG_STATE_HOME", state.path().c_str(), 1); }
};

// What the next start of the user finds: the problem, if any, and the list.
std::string NextStart(const SharedFolder& shared, const TestUser& user) {
  // Runs as the user because the journal folder hangs on that user's environment and rights.
  // Reload settles an interrupted save before it reads the file, so the answer is the list after
  // recovery. The kill test relies on this and then expects the journal folder to be empty.
  return InChild(
      [&] {
        shared.UseState();
        SettingsFile file(shared.folder.path());
        if (auto problem = file.Reload()) return "damaged: " + problem->Message();
        const auto items = LoadItems(file);
        // The explicit std::string matches the type of the early return above; a lambda with a
        // deduced return type needs all its returns to agree.
        return std::string(items == kOld ? "old" : items == kNew ? "new" : "other");
      },
      user.uid(), user.gid());
}

TEST(SettingsInPlaceSaveTest, AWritableFileInAFolderThatIsNotIsRewrittenInPlace) {
  REQUIRE_TEST_USER(user);
  SharedFolder shared(&user);
  // The child's outcome comes back as text. Each early exit has wording of its own, so a failed
  // comparison with "none" shows which step went wrong.
  const std::string report = InChild(
      [&] {
        shared.UseState();
        SettingsFile file(shared.folder.path());
        if (auto problem = file.Reload()) return "read: " + problem->Message();
        // Whether the file counts as read-only must follow from the file, not its folder. If the
        // unwritable folder decided it, Flush would skip the write and still report no problem.
        if (file.ReadOnly()) return std::string("taken as read-only");
        FormStorage storage(file.Document());
        SaveExclusionItems(storage, kNew);
        return Described(file.Flush());
      },
      user.uid(), user.gid());
  EXPECT_EQ(report, "none");
  SettingsFile after(shared.folder.path());
  ASSERT_EQ(after.Reload(), std::nullopt);
  EXPECT_EQ(LoadItems(after), kNew);
  // One name proves that neither a temporary nor a journal was left beside the file.
  EXPECT_EQ(Names(shared.folder.path()), std::vector<std::string>{"Vellumor.xml"});
  EXPECT_EQ(fs::status(shared.File()).permissions(), fs::perms(0666));
  // The journal's folder is the user's alone, and the journal is gone.
  EXPECT_EQ(fs::status(shared.JournalFolder()).permissions(), fs::perms(0700));
  EXPECT_TRUE(Names(shared.JournalFolder()).empty());
}

// At namespace scope because the step hook below is a lambda without captures and cannot reach a
// local of the test. It is set before InChild so that the child sees the value.
rlim_t fileSizeLimit = 0;

TEST(SettingsInPlaceSaveTest, AFailedRewriteInPlacePutsTheOldBytesBack) {
  REQUIRE_TEST_USER(user);
  SharedFolder shared(&user);
  const std::string old = ReadBytes(shared.File());
  // Room for the old bytes but not for the new ones. If the old file had 500 bytes, the limit
  // would be 600: the item of 4000 characters cannot fit, while putting back the 500 can succeed.
  fileSizeLimit = old.size() + 100;
  const std::string report = InChild(
      [&] {
        shared.UseState();
        SettingsFile file(shared.folder.path());
        if (auto problem = file.Reload()) return "read: " + problem->Message();
        FormStorage storage(file.Document());
        SaveExclusionItems(storage, std::vector<std::u16string>{std::u16string(4000, u'x')});
        // The journal goes in whole; then the new bytes cannot all go into
        // the file, the old ones can.
        ::signal(SIGXFSZ, SIG_IGN);
        SetInPlaceStepHook([](InPlaceStep step) {
          const rlimit limit{fileSizeLimit, fileSizeLimit};
          // The limit holds for the whole process and would stop the journal too, so it waits
          // until the file has been emptied. Lowering the hard limit as well does no harm, since
          // the child ends after this save.
          if (step == InPlaceStep::FileTruncated) ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        const std::optional<SettingsProblem> problem = file.Flush();
        return problem ? problem->reason : std::string("written");
      },
      user.uid(), user.gid());
  // This is the system's text for EFBIG. By default SIGXFSZ would end the child at the oversized
  // write; with the signal ignored the write fails with an error instead, and the save lives on to
  // restore the old bytes and report.
  EXPECT_EQ(report, "File too large");
  EXPECT_EQ(ReadBytes(shared.File()), old);
  EXPECT_EQ(Names(shared.folder.path()), std::vector<std::string>{"Vellumor.xml"});
  EXPECT_TRUE(Names(shared.JournalFolder()).empty());
}

TEST(SettingsInPlaceSaveTest, WithoutAJournalTheFileIsNotTouched) {
  REQUIRE_TEST_USER(user);
  SharedFolder shared;  // a state folder the user cannot write
  const std::string old = ReadBytes(shared.File());
  const std::string report = InChild(
      [&] {
        shared.UseState();
        SettingsFile file(shared.folder.path());
        file.Reload();
        FormStorage storage(file.Document());
        SaveExclusionItems(storage, kNew);
        return Described(file.Flush());
      },
      user.uid(), user.gid());
  // The message names the file, the folder meant for the journal and the system's reason. Together
  // with the unchanged bytes below it shows the order a save must keep: the journal first, and
  // only then the first change to the file.
  EXPECT_EQ(report, "The settings file \"" + shared.File().string() +
                        "\" cannot be written: no journal can be made in \"" +
                        shared.JournalFolder().string() + "\": Permission denied.");
  EXPECT_EQ(ReadBytes(shared.File()), old);
}

// Neither the folder nor the file: the error names the reason, nothing changes.
TEST(SettingsInPlaceSaveTest, AFileNobodyMayWriteInAFolderThatIsNotStaysAsItWas) {
  REQUIRE_TEST_USER(user);
  SharedFolder shared(&user);
  // Takes the write bit from everyone but the owner, so the user in the child can only read the
  // file.
  fs::permissions(shared.File(), fs::perms(0644));
  const std::string old = ReadBytes(shared.File());
  const std::string report = InChild(
      [&] {
        shared.UseState();
        SettingsFile file(shared.folder.path());
        file.Reload();
        return std::string(file.ReadOnly() ? "read-only" : "writable") + " " +
               Described(file.Flush());
      },
      user.uid(), user.gid());
  // A file taken as read-only makes Flush do nothing and report no problem, so the second word is
  // "none" and not an error.
  EXPECT_EQ(report, "read-only none");
  EXPECT_EQ(ReadBytes(shared.File()), old);
}

#endif

// ---------------------------------------------------------------------------
// A save killed at each of its steps

InPlaceStep killAt = InPlaceStep::JournalHalfWritten;

struct KillCase {
  InPlaceStep step;
  const char* what;
  const char* expected;  // what the next start reads
};
// The outcome turns from old to new once the file is emptied. Before that the old file is still
// complete, so even a whole journal is dropped. From then on the journal is the only sure complete
// copy, so the save has to be finished from it.
const KillCase kKillCases[] = {
    {InPlaceStep::JournalHalfWritten, "half the journal written", "old"},
    {InPlaceStep::JournalSynced, "the journal whole, the file not yet touched", "old"},
    {InPlaceStep::FileTruncated, "the file emptied", "new"},
    {InPlaceStep::FileHalfWritten, "half the file written", "new"},
    {InPlaceStep::FileSynced, "the file whole, the journal not yet removed", "new"},
};

#ifdef _WIN32
// No fork: the save runs here, and an exception out of the step hook stops
// it where a crash would, its handles closed and nothing cleaned up.
struct Stopped {};
constexpr const char* kKilled = "stopped";
void KillHere(InPlaceStep step) {
  if (step == killAt) throw Stopped{};
}
// The save shares this process, so the hook is cleared on both ways out; left in place it would
// stop a later save as well. If the step is never reached, the save's own report comes back and
// the caller's comparison with kKilled fails.
std::string RunKilled(const std::function<std::string()>& save) {
  std::string report;
  try {
    report = save();
  } catch (const Stopped&) {
    report = kKilled;
  }
  SetInPlaceStepHook(nullptr);
  return report;
}
#else
constexpr const char* kKilled = "killed by signal 9";
// SIGKILL cannot be caught and no destructor runs, so files stay exactly as they were at that
// step.
void KillHere(InPlaceStep step) {
  if (step == killAt) ::raise(SIGKILL);
}
// The hook is installed inside the child and dies with it, so there is nothing to reset here.
std::string RunKilled(const std::function<std::string()>& save) { return InChild(save); }

// As the user, in the shared folder: the journal goes to the user's folder.
TEST(SettingsInPlaceSaveTest, ASaveKilledAtAnyStepLeavesTheOldListOrTheNew) {
  REQUIRE_TEST_USER(user);
  for (const KillCase& c : kKillCases) {
    SCOPED_TRACE(c.what);
    SharedFolder shared(&user);
    // Set before the child starts, which then finds the chosen step in its own copy of the
    // variable.
    killAt = c.step;
    const std::string killed = InChild(
        [&] {
          shared.UseState();
          SettingsFile file(shared.folder.path());
          file.Reload();
          FormStorage storage(file.Document());
          SaveExclusionItems(storage, kNew);
          // Installed after the reading and the editing, so that only the Flush that follows can
          // be killed.
          SetInPlaceStepHook(KillHere);
          return Described(file.Flush());
        },
        user.uid(), user.gid());
    // If the step were never reached the child would answer "none", and the checks below would be
    // judging a finished save.
    ASSERT_EQ(killed, "killed by signal 9");
    EXPECT_EQ(NextStart(shared, user), c.expected);
    EXPECT_TRUE(Names(shared.JournalFolder()).empty());
    EXPECT_EQ(Names(shared.folder.path()), std::vector<std::string>{"Vellumor.xml"});
  }
}
#endif

// A folder that takes the journal gets it beside the file.
TEST(SettingsInPlaceSaveTest, AJournalBesideTheFileServesTheSame) {
  for (const KillCase& c : kKillCases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    TempFolder state;
    WriteBytes(folder / "Vellumor.xml", Fixture("two_items.xml"));
    killAt = c.step;
    const std::string bytes = NewBytes();
    const std::string killed = RunKilled([&] {
      SetInPlaceStepHook(KillHere);
      // Called directly because this folder is writable, so going through Flush would not exercise
      // the rewrite in place. A failure yields its reason and a finished save "written"; neither
      // equals kKilled.
      return RewriteFileInPlace(folder / "Vellumor.xml", bytes, state / "Vellumor")
          .value_or("written");
    });
    ASSERT_EQ(killed, kKilled);
    if (c.step == InPlaceStep::FileHalfWritten) {
      // Halfway through the file the journal must still exist, and beside the file rather than in
      // the state folder that was also offered.
      EXPECT_EQ(Names(folder.path()),
                (std::vector<std::string>{".Vellumor.xml.journal", "Vellumor.xml"}));
    }
    // Called ahead of Reload to see the verdict itself, which Reload does not return. The
    // string_view makes the comparison one of characters; two const char pointers would compare
    // addresses.
    EXPECT_EQ(CompleteInterruptedSave(folder / "Vellumor.xml", state / "Vellumor"),
              std::string_view(c.expected) == "new" ? InterruptedSave::Completed
                                                    : InterruptedSave::Dropped);
    SettingsFile file(folder.path());
    ASSERT_EQ(file.Reload(), std::nullopt);
    EXPECT_EQ(LoadItems(file), std::string_view(c.expected) == "new" ? kNew : kOld);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"Vellumor.xml"});
  }
}

// ---------------------------------------------------------------------------
// File and journal left as a crash would leave them

// A journal cut short: the kill came before the file was touched.
TEST(SettingsInPlaceSaveTest, AJournalThatIsNotWholeIsRemovedAndTheFileKept) {
  const std::string old = Fixture("two_items.xml");
  for (bool beside : {true, false}) {
    // The cast rounds down, so each share below 1 gives a journal shorter than the whole. For 1000
    // bytes the lengths are 0, 10, 500 and 990.
    for (double share : {0.0, 0.01, 0.5, 0.99}) {
      SCOPED_TRACE(std::string(beside ? "beside, " : "in the user's folder, ") +
                   std::to_string(share));
      TempFolder folder;
      TempFolder state;
      const fs::path file = folder / "Vellumor.xml";
      WriteBytes(file, old);
      fs::create_directory(state / "Vellumor");
      const fs::path journal =
          beside ? JournalBeside(file) : JournalInFolder(state / "Vellumor", file);
      const std::string whole = EncodeJournal(file, NewBytes());
      WriteBytes(journal,
                 whole.substr(0, static_cast<size_t>(share * static_cast<double>(whole.size()))));
      // A journal that others may write is refused but left where it is, so the mode is set
      // explicitly; otherwise the outcome could be something other than Dropped.
      fs::permissions(journal, fs::perms(0600));
      EXPECT_EQ(CompleteInterruptedSave(file, state / "Vellumor"), InterruptedSave::Dropped);
      EXPECT_EQ(ReadBytes(file), old);
      EXPECT_FALSE(fs::exists(journal));
    }
  }
}

TEST(SettingsInPlaceSaveTest, ATornOrEmptyFileIsCompletedFromAWholeJournal) {
  const std::string bytes = NewBytes();
  // Dropping the last two bytes removes only the closing line break, so the XML is still
  // well-formed; being readable therefore does not make a file complete. The zero bytes need the
  // count constructor, as a literal would end at the first of them.
  const std::string cases[] = {"", bytes.substr(0, 1), bytes.substr(0, bytes.size() / 2),
                               bytes.substr(0, bytes.size() - 2), std::string(5, '\0')};
  for (const std::string& torn : cases) {
    SCOPED_TRACE(torn.size());
    TempFolder folder;
    TempFolder state;
    const fs::path file = folder / "Vellumor.xml";
    WriteBytes(file, torn);
    fs::create_directory(state / "Vellumor");
    const fs::path journal = JournalInFolder(state / "Vellumor", file);
    WriteBytes(journal, EncodeJournal(file, bytes));
    fs::permissions(journal, fs::perms(0600));
    EXPECT_EQ(CompleteInterruptedSave(file, state / "Vellumor"), InterruptedSave::Completed);
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_FALSE(fs::exists(journal));
  }
}

TEST(SettingsInPlaceSaveTest, JournalsThatCannotBeTrustedAreNotReplayed) {
  const std::string bytes = NewBytes();
  struct Case {
    const char* what;
    // May change the journal on disk, the content still to be written to it, or both.
    std::function<void(const fs::path& journal, std::string& content)> spoil;
    // A journal with wrong content is deleted. One that others may write, or that is a link, is
    // left in place.
    bool removed;
  };
  // The first case keeps the length, so only a check over the content can notice it. The second
  // makes the journal name a different file. The third is whole except for a surplus byte, so the
  // length must match exactly.
  const Case cases[] = {
      {"a byte of the new bytes changed", [](const fs::path&, std::string& c) { c.back() ^= 1; },
       true},
      {"a byte of the file's name changed",
       [](const fs::path&, std::string& c) { c[c.find("Vellumor.xml")] = 'v'; }, true},
      {"one byte too many", [](const fs::path&, std::string& c) { c += ' '; }, true},
#ifdef _WIN32
      {"others may write it",
       [](const fs::path& j, std::string&) { EXPECT_TRUE(testing::LetEveryoneWrite(j)); }, false},
#else
      // Group and others' modes, and links, are POSIX's to make here.
      {"others may write it",
       [](const fs::path& j, std::string&) { fs::permissions(j, fs::perms(0622)); }, false},
      {"a link to a whole journal",
       [](const fs::path& j, std::string& c) {
         // The real journal gets valid content and mode 0600, which leaves the link as the only
         // ground for refusal.
         WriteBytes(j.string() + ".real", c);
         fs::permissions(j.string() + ".real", fs::perms(0600));
         c.clear();
         fs::remove(j);
         fs::create_symlink(j.string() + ".real", j);
       },
       false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const fs::path file = folder / "Vellumor.xml";
    // An empty file with a whole journal would be completed, as the test above shows. Here it has
    // to stay empty, so Reload reports it as damaged.
    WriteBytes(file, "");
    const fs::path journal = JournalBeside(file);
    std::string content = EncodeJournal(file, bytes);
    WriteBytes(journal, "");
    fs::permissions(journal, fs::perms(0600));
    c.spoil(journal, content);
    // Writing through the link would replace the real journal with the content that was just
    // cleared.
    if (!fs::is_symlink(journal)) WriteBytes(journal, content);
    SettingsFile settings(folder.path());
    const std::optional<SettingsProblem> problem = settings.Reload();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->kind, SettingsProblem::Kind::Damaged);
    EXPECT_EQ(ReadBytes(file), "");
    // symlink_status looks at the link itself, whereas exists on the plain path would follow it to
    // its target.
    EXPECT_EQ(fs::exists(fs::symlink_status(journal)), !c.removed);
  }
#ifndef _WIN32
  // Giving a file to another user takes root. Content and mode are both in order here, so the
  // owner alone makes the answer None.
  if (::geteuid() == 0) {
    SCOPED_TRACE("another user's journal");
    TempFolder folder;
    const fs::path file = folder / "Vellumor.xml";
    WriteBytes(file, "");
    WriteBytes(JournalBeside(file), EncodeJournal(file, bytes));
    fs::permissions(JournalBeside(file), fs::perms(0600));
    ::chown(JournalBeside(file).c_str(), kStranger, kStranger);
    EXPECT_EQ(CompleteInterruptedSave(file, folder / "state"), InterruptedSave::None);
    EXPECT_EQ(ReadBytes(file), "");
  }
#endif
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// A damaged file where no copy of it can be kept

TEST(SettingsInPlaceSaveTest, TheDamagedBoxPromisesOnlyWhatTheFolderAllows) {
  REQUIRE_TEST_USER(user);
  struct Case {
    mode_t fileMode;
    const char* promise;
    bool written;
  } const cases[] = {
      {0666,
       ". Its folder cannot hold a copy of the damaged file, which is replaced when the program "
       "saves its own.",
       true},
      {0644, " and leaves the damaged file as it is.", false},
  };
  for (const Case& c : cases) {
    // The mode appears in decimal in a failure's trace: 438 for 0666 and 420 for 0644.
    SCOPED_TRACE(c.fileMode);
    SharedFolder shared(&user);
    WriteBytes(shared.File(), "<Configuration>");
    fs::permissions(shared.File(), fs::perms(c.fileMode));
    const std::string report = InChild(
        [&] {
          shared.UseState();
          SettingsFile file(shared.folder.path());
          const std::optional<SettingsProblem> problem = file.Reload();
          // Flush reports "none" in both cases for different reasons: the writable file is
          // overwritten without a copy being kept, while the read-only one is skipped.
          return Described(problem) + " | at exit: " + Described(file.Flush());
        },
        user.uid(), user.gid());
    EXPECT_EQ(report, "The settings file \"" + shared.File().string() +
                          "\" is damaged (line 1: <Configuration> is not closed). The program "
                          "starts with default settings" +
                          c.promise + " | at exit: none");
    EXPECT_EQ(ReadBytes(shared.File()) != "<Configuration>", c.written);
    // After a write the file is valid but its list is empty, which is neither kOld nor kNew, hence
    // "other". Otherwise the next start must repeat the same message, cut from the report before
    // the separator.
    EXPECT_EQ(NextStart(shared, user),
              c.written ? "other" : "damaged: " + report.substr(0, report.find(" | ")));
  }
}

#endif

}  // namespace
}  // namespace vellumor
