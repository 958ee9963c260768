// Vellumor.xml in a folder that others may write, or that we may not, and
// files that are hostile by their kind, their size or their leftovers.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "settings/DamagedCopies.h"
#include "settings/ExclusionListStore.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsXml.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/Sanitizers.h"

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

// ---------------------------------------------------------------------------
// Files that are no settings file by their kind, or links planted by another
// user: FIFOs, sockets, devices and owners given away are POSIX's.

TEST(SettingsFileSafetyTest, HostileFileKindsAreRefusedAndNeverWritten) {
  // The function make puts the hostile object at the settings file's name. A case with needsRoot
  // gives a link to another user, which takes root.
  struct Case {
    const char* what;
    std::function<void(const TempFolder&)> make;
    std::string reason;
    bool needsRoot;
  };
  // A reader that went by content would hang on some of these: opening a FIFO without a writer
  // blocks, and /dev/zero has no end. The refusal therefore has to come from the kind of the file
  // or the owner of a link.
  const Case cases[] = {
      {"a FIFO", [](const TempFolder& f) { ::mkfifo((f / "Vellumor.xml").c_str(), 0666); },
       "it is not a regular file", false},
      {"a socket",
       [](const TempFolder& f) {
         // Binding a Unix socket creates its file, and the file stays when the descriptor is
         // closed.
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = f / "Vellumor.xml";
         // The address was zeroed, and at most all but the last byte is filled, so the path stays
         // terminated.
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(s);
       },
       "it is not a regular file", false},
      {"our own link to a device that never ends",
       [](const TempFolder& f) { fs::create_symlink("/dev/zero", f / "Vellumor.xml"); },
       "it is not a regular file", false},
      {"another user's link to a file we may read",
       [](const TempFolder& f) {
         // The target is a valid settings file with items in it, so following the link would show
         // up as items read in the report.
         WriteBytes(f / "secret", Fixture("two_items.xml"));
         // The ownership is changed with lchown, which acts on the link itself; the target stays
         // ours and readable.
         fs::create_symlink(f / "secret", f / "Vellumor.xml");
         ::lchown((f / "Vellumor.xml").c_str(), kStranger, kStranger);
       },
       "it is a symbolic link owned by another user", true},
      {"another user's dangling link",
       [](const TempFolder& f) {
         // The target is never created. If the write went through the link, a file named "planted"
         // would appear and the comparison of names would fail.
         fs::create_symlink(f / "planted", f / "Vellumor.xml");
         ::lchown((f / "Vellumor.xml").c_str(), kStranger, kStranger);
       },
       "it is a symbolic link owned by another user", true},
      {"our own link to another user's link",
       [](const TempFolder& f) {
         // The first link is ours and the one behind it is the stranger's, so looking at the owner
         // of the first link alone would not be enough to refuse this.
         WriteBytes(f / "secret", Fixture("two_items.xml"));
         fs::create_symlink(f / "secret", f / "middle");
         ::lchown((f / "middle").c_str(), kStranger, kStranger);
         fs::create_symlink("middle", f / "Vellumor.xml");
       },
       "it is a symbolic link owned by another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without root these cases are left out while the others still run, so the test does not show
    // as skipped.
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempFolder folder;
    c.make(folder);
    // The folder's names and the target's content are taken before the run and compared after it.
    const std::vector<std::string> before = Names(folder.path());
    const std::string secret = ReadBytes(folder / "secret");
    // The findings come back as one string. Each thing that goes wrong adds its own words, so the
    // single comparison below covers the kind of problem, the read-only state, the items and the
    // write.
    const std::string report = InChild([&] {
      SettingsFile file(folder.path());
      const std::optional<SettingsProblem> problem = file.Reload();
      std::string r = problem && problem->kind == SettingsProblem::Kind::Unreadable
                          ? problem->Message()
                          : "not refused: " + Described(problem);
      if (!file.ReadOnly()) r += " | would be written";
      if (!LoadItems(file).empty()) r += " | read its items";
      // The storage is told that the file is read-only. Saving an item and flushing must then
      // neither report a problem nor change anything on disk.
      FormStorage storage(file.Document(), kMainFormName, file.ReadOnly());
      SaveExclusionItems(storage, std::vector<std::u16string>{u"written"});
      if (const auto written = file.Flush()) r += " | flush: " + written->Message();
      return r;
    });
    EXPECT_EQ(report,
              "The settings file \"" + (folder / "Vellumor.xml").string() +
                  "\" cannot be read: " + c.reason +
                  ". The program starts with default settings and will not write the file.");
    // The same names as before means no temporary, no damaged copy and no file made at the target
    // of a link.
    EXPECT_EQ(Names(folder.path()), before);
    EXPECT_EQ(ReadBytes(folder / "secret"), secret);
  }
}

// What was looked at when the program started may be swapped for a link
// while it runs: the write looks again.
TEST(SettingsFileSafetyTest, ALinkPlantedDuringTheRunIsNotWrittenThrough) {
  // The swapped link has to belong to someone else, since the program's own links are followed, as
  // the next test shows.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  TempFolder folder;
  WriteBytes(folder / "Vellumor.xml", Fixture("two_items.xml"));
  WriteBytes(folder / "victim", "precious");
  SettingsFile file(folder.path());
  // At this point the name is still a regular file of ours and loads without a problem; the swap
  // comes between this read and the write.
  ASSERT_EQ(file.Reload(), std::nullopt);
  fs::remove(folder / "Vellumor.xml");
  fs::create_symlink(folder / "victim", folder / "Vellumor.xml");
  ::lchown((folder / "Vellumor.xml").c_str(), kStranger, kStranger);
  // Nothing was edited, yet Flush goes as far as checking the path and reports the link.
  const std::optional<SettingsProblem> problem = file.Flush();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->kind, SettingsProblem::Kind::WriteFailed);
  EXPECT_EQ(problem->reason, "it is a symbolic link owned by another user");
  EXPECT_EQ(ReadBytes(folder / "victim"), "precious");
  // The planted link is still in place: the refused write neither replaced nor removed it.
  EXPECT_TRUE(fs::is_symlink(folder / "Vellumor.xml"));
}

TEST(SettingsFileSafetyTest, OurOwnDanglingLinkIsWrittenThrough) {
  TempFolder folder;
  fs::create_directory(folder / "real");
  // A relative target counts from the link's own folder, so it leads into "real", where the file
  // does not exist yet.
  fs::create_symlink("real/settings.xml", folder / "Vellumor.xml");
  SettingsFile file(folder.path());
  // A dangling link of our own counts as a file that is not there yet, not as a problem, so the
  // program may create it.
  ASSERT_EQ(file.Reload(), std::nullopt);
  EXPECT_FALSE(file.Exists());
  FormStorage storage(file.Document());
  SaveExclusionItems(storage, std::vector<std::u16string>{u"through"});
  ASSERT_EQ(file.Flush(), std::nullopt);
  // The link must remain a link. A write that renamed its new file over this name would replace it
  // and leave "real" empty.
  EXPECT_TRUE(fs::is_symlink(folder / "Vellumor.xml"));
  SettingsFile again(folder.path());
  ASSERT_EQ(again.Reload(), std::nullopt);
  EXPECT_EQ(LoadItems(again), std::vector<std::u16string>{u"through"});
  // Just the settings file is there, so no temporary was left beside the target either.
  EXPECT_EQ(Names(folder / "real"), std::vector<std::string>{"settings.xml"});
}

// A link at the damaged copy's name, planted by someone else, is moved
// aside with the older copies; the copy is a file of its own, as private as
// the file it keeps.
TEST(SettingsFileSafetyTest, TheDamagedCopyIsNeverWrittenThroughALink) {
  TempFolder folder;
  // The element is never closed, so the file counts as damaged and Flush has to keep a copy before
  // it writes.
  WriteBytes(folder / "Vellumor.xml", "<Configuration>");
  // Set outright, so that the check at the end does not depend on the process's umask: the copy
  // must have these permissions too.
  fs::permissions(folder / "Vellumor.xml", fs::perms(0600));
  WriteBytes(folder / "victim", "precious");
  fs::create_symlink(folder / "victim", folder / "Vellumor.xml.damaged");
  // Without root the link stays ours, and the test still holds: the copy must not go through a
  // link, whoever owns it.
  if (::geteuid() == 0) ::lchown((folder / "Vellumor.xml.damaged").c_str(), kStranger, kStranger);
  SettingsFile file(folder.path());
  ASSERT_TRUE(file.Reload().has_value());
  ASSERT_EQ(file.Flush(), std::nullopt);
  EXPECT_EQ(ReadBytes(folder / "victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(folder / "Vellumor.xml.damaged"));
  EXPECT_EQ(ReadBytes(folder / "Vellumor.xml.damaged"), "<Configuration>");
  EXPECT_EQ(fs::status(folder / "Vellumor.xml.damaged").permissions(), fs::perms(0600));
}

#endif

// ---------------------------------------------------------------------------
// Leftovers and older copies

// The id of a process that ran and is gone.
long GonePid() {
#ifdef _WIN32
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it has to be an array and not a pointer to
  // a literal.
  wchar_t command[] = L"cmd.exe /c exit 0";
  if (!::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
    ADD_FAILURE() << "no process could be started: " << ::GetLastError();
    // The failure is recorded and 0 returned, so the caller goes on with a test that has already
    // failed.
    return 0;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<long>(process.dwProcessId);
#else
  const pid_t child = ::fork();
  // _exit leaves at once, without the exit handlers and output buffers copied from the parent. The
  // wait that follows matters: until it is reaped, an ended child still holds its id and looks
  // alive to a check.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
#endif
}

TEST(SettingsFileSafetyTest, TheTemporariesOfGoneProcessesAreRemovedAtStart) {
  TempFolder folder;
  const std::string gone = std::to_string(GonePid());
  // This test's own process stands for a program that is still running.
  const std::string alive = std::to_string(files::CurrentProcessId());
  WriteBytes(folder / "Vellumor.xml", Fixture("two_items.xml"));
  // The field removed says what is expected at start, stranger gives the file to another user, and
  // link makes a symbolic link instead of a file.
  struct Leftover {
    std::string name;
    bool removed;
    bool stranger = false;
    bool link = false;
  };
  // Just the first two are to go. Such a file has the leading dot, the settings file's name, the
  // id of a process that is gone and two numbers before .tmp, and it is a regular file of our own.
  // The others miss one of these conditions each.
  const std::vector<Leftover> leftovers{
      {".Vellumor.xml." + gone + ".123456.0.tmp", true},
      {".Vellumor.xml." + gone + ".9.17.tmp", true},
      {".Vellumor.xml." + alive + ".123456.0.tmp", false},  // a save under way
      {".Vellumor.xml." + gone + ".1.2.tmp", false, true},  // someone else's
      {".Vellumor.xml." + gone + ".1.3.tmp", false, false, true},
      {".Vellumor.xml.x.1.2.tmp", false},
      {".Other.xml." + gone + ".1.2.tmp", false},
      {"Vellumor.xml." + gone + ".1.2.tmp", false},
  };
  // Tells which leftovers can be set up here: on Windows those without a stranger or a link,
  // elsewhere all of them for root and those without a stranger for other users. Both loops ask
  // it, so no expectation is checked for a file that was not made.
  auto made = [](const Leftover& l) {
#ifdef _WIN32
    return !l.stranger && !l.link;
#else
    return !l.stranger || ::geteuid() == 0;
#endif
  };
  for (const Leftover& l : leftovers) {
    if (!made(l)) continue;
    if (l.link) {
      fs::create_symlink("Vellumor.xml", folder / l.name);
    } else {
      WriteBytes(folder / l.name, "half a document");
    }
#ifndef _WIN32
    if (l.stranger) ::lchown((folder / l.name).c_str(), kStranger, kStranger);
#endif
  }
  // There is no Flush in this test: making the object and loading the file must be enough to clear
  // the leftovers.
  SettingsFile file(folder.path());
  ASSERT_EQ(file.Reload(), std::nullopt);
  for (const Leftover& l : leftovers) {
    if (!made(l)) continue;
    SCOPED_TRACE(l.name);
    // symlink_status looks at the link itself. A plain exists would follow it and answer for
    // Vellumor.xml instead.
    EXPECT_EQ(fs::exists(fs::symlink_status(folder / l.name)), !l.removed);
  }
}

TEST(SettingsFileSafetyTest, DamagedCopiesAreKeptTenDeepTheNewestFirst) {
  TempFolder folder;
  // Three runs more than the number of copies kept, so that the oldest ones have to be dropped.
  // The number in the content tells the runs apart.
  for (int run = 0; run < kMaxDamagedCopies + 3; ++run) {
    const std::string damaged = "<Configuration> damaged " + std::to_string(run);
    WriteBytes(folder / "Vellumor.xml", damaged);
    SettingsFile file(folder.path());
    ASSERT_TRUE(file.Reload().has_value());
    ASSERT_EQ(file.Flush(), std::nullopt);
  }
  // The number of the last run. With a limit of ten the runs are 0 to 12: copy 0 holds run 12,
  // copy 9 holds run 3, and runs 0 to 2 are gone.
  const int last = kMaxDamagedCopies + 2;
  for (int n = 0; n < kMaxDamagedCopies; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ReadBytes(DamagedCopyName(folder / "Vellumor.xml.damaged", n)),
              "<Configuration> damaged " + std::to_string(last - n));
  }
  // The one more is Vellumor.xml itself, so nothing else was left in the folder.
  EXPECT_EQ(Names(folder.path()).size(), 1u + kMaxDamagedCopies);
  EXPECT_FALSE(fs::exists(folder / ("Vellumor.xml.damaged." + std::to_string(kMaxDamagedCopies))));
}

// ---------------------------------------------------------------------------
// Size and memory

TEST(SettingsFileSafetyTest, AFileOverTheLimitIsReportedWithItsSizeAndKept) {
  TempFolder folder;
  // One byte over the limit, the smallest size that must be refused. The message expected below
  // gives it as 67108865, which is 64 MiB and one byte.
  const long long size = kMaxSettingsFileSize + 1;
  {
    WriteBytes(folder / "Vellumor.xml", "<Configuration><Form1>");
    // Growing the file this way fills it with zeros, without building 64 MiB in memory first.
    fs::resize_file(folder / "Vellumor.xml", static_cast<uintmax_t>(size));
    // Opened for reading as well as writing, because writing alone would empty the file.
    std::fstream out(folder / "Vellumor.xml", std::ios::binary | std::ios::in | std::ios::out);
    // The last three bytes are not zero, so a copy cut short or padded with zeros would differ
    // from the original.
    out.seekp(size - 3);
    ASSERT_TRUE(out.write("end", 3).flush());
  }
  SettingsFile file(folder.path());
  const std::optional<SettingsProblem> problem = file.Reload();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->kind, SettingsProblem::Kind::Damaged);
  EXPECT_NE(problem->Message().find("too large: 67108865 bytes"), std::string::npos)
      << problem->Message();
  EXPECT_EQ(file.Document(), SettingsDocument());
  // Unlike a file that cannot be read, a damaged one may be replaced, because its content is kept
  // in the copy.
  EXPECT_FALSE(file.ReadOnly());
  const std::string original = ReadBytes(folder / "Vellumor.xml");
  ASSERT_EQ(file.Flush(), std::nullopt);
  // Compared inside EXPECT_TRUE, so that a failure does not print two strings of 64 MiB.
  EXPECT_TRUE(ReadBytes(folder / "Vellumor.xml.damaged") == original);
  // The next start finds the newly written file and has nothing to report.
  SettingsFile next(folder.path());
  EXPECT_EQ(next.Reload(), std::nullopt);
}

#ifndef _WIN32
// An address-space limit for one child is POSIX's.
// The machine's memory, or the user's limit, may not hold what a file of
// the allowed size needs: the problem is reported, the program goes on.
long long AddressSpaceInUse() {
  // The first number in statm is the size of the process's address space in pages. If it cannot be
  // read, 0 is returned.
  long long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm) {
    if (std::fscanf(statm, "%lld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * ::sysconf(_SC_PAGESIZE);
}

// RLIMIT_AS is a total, so the amount already in use is added: with 200 MiB in use, 40 MiB more
// sets the limit to 240 MiB. The hard limit goes down as well, and an ordinary process cannot
// raise it again, so this belongs in a child process.
void LimitAddressSpace(long long more) {
  const rlim_t limit = static_cast<rlim_t>(AddressSpaceInUse() + more);
  const rlimit r{limit, limit};
  ::setrlimit(RLIMIT_AS, &r);
}

TEST(SettingsFileSafetyTest, RunningOutOfMemoryIsReportedNotFatal) {
  if (test::kAddressSanitizer) {
    GTEST_SKIP() << "under AddressSanitizer an exhausted address space ends the program in the "
                    "sanitizer's own allocator instead of throwing std::bad_alloc";
  }
  TempFolder folder;
  // About 24 million characters take 48 MiB as UTF-16 in memory and some 24 MiB in the file, one
  // byte for each x. That stays under the size limit, so memory alone decides the outcome.
  const std::u16string huge(size_t{24} * 1024 * 1024, u'x');
  {
    SettingsFile file(folder.path());
    FormStorage storage(file.Document());
    SaveExclusionItems(storage, std::vector<std::u16string>{huge});
    ASSERT_EQ(file.Flush(), std::nullopt);
  }
  const std::string bytes = ReadBytes(folder / "Vellumor.xml");

  const std::string reading = InChild([&] {
    SettingsFile file(folder.path());
    // Set after the object is made, so that the shortage falls on Reload. The file's bytes would
    // fit into 40 MiB, but not the text read from them as well.
    LimitAddressSpace(40LL * 1024 * 1024);
    const std::optional<SettingsProblem> problem = file.Reload();
    return Described(problem) + (file.ReadOnly() ? " | read-only" : "");
  });
  // The content could not be looked at, so it must not be overwritten: the file becomes read-only
  // for this run.
  EXPECT_EQ(reading, "The settings file \"" + (folder / "Vellumor.xml").string() +
                         "\" cannot be read: there is not enough memory to read it. The "
                         "program starts with default settings and will not write the file. "
                         "| read-only");

  const std::string writing = InChild([&] {
    SettingsFile file(folder.path());
    file.Reload();
    FormStorage storage(file.Document());
    // The text differs from the file by one letter, and it is built before the limit is set. What
    // runs short is the memory for writing, since the output of some 24 MiB does not fit into 8
    // MiB.
    SaveExclusionItems(storage, std::vector<std::u16string>{huge + u"y"});
    LimitAddressSpace(8LL * 1024 * 1024);
    return Described(file.Flush());
  });
  EXPECT_EQ(writing, "The settings file \"" + (folder / "Vellumor.xml").string() +
                         "\" cannot be written: there is not enough memory to write it.");
  // The failed write left the earlier file whole.
  EXPECT_TRUE(ReadBytes(folder / "Vellumor.xml") == bytes);
}

#endif

// No time is measured here (see the benchmarks); the content must be right.
TEST(SettingsFileSafetyTest, AnElementWithAHundredThousandAttributesIsRead) {
  std::string bytes = "<Configuration><Form1";
  // The names run from a0 to a99999, all different, so the first parse has to accept them all.
  for (int i = 0; i < 100000; ++i) bytes += " a" + std::to_string(i) + "=\"v\"";
  const XmlParseResult read = ParseSettingsXml(bytes + "/></Configuration>");
  ASSERT_TRUE(read.document.has_value()) << read.error.reason;
  EXPECT_EQ(read.document->root.children.at(0).attributes.size(), 100000u);
  // The last name is given once more with another value. The repeat has to be found among all the
  // attributes and reported by name.
  const XmlParseResult repeated = ParseSettingsXml(bytes + " a99999=\"w\"/></Configuration>");
  ASSERT_FALSE(repeated.document.has_value());
  EXPECT_EQ(repeated.error.reason, "the attribute \"a99999\" is repeated");
}

}  // namespace
}  // namespace vellumor
