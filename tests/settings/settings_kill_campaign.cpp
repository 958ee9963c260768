// Kills a save in place at random moments and judges each file as the next
// start finds it.
//
//   settings_kill_campaign [RUNS [ITEMS]]      (defaults: 200 runs, 100000 items)
//
// The file lies in a folder the saving user may not write, so the save goes
// in place, through its journal (settings/InPlaceSave.h). Run as root, the
// saving user is "vellumor-test", made for the campaign and removed after it;
// run as anyone else, the folder is made read-only for that user. A child
// process saves a list of ITEMS items over another one again and again; it
// is killed (SIGKILL) at a random moment from the file's first change on,
// within the time one save takes. Each file is then read by a start as the
// program does it and counted as old, new, torn or empty; how the file lay
// before that start is counted as well. Exit status 0 only when no start
// found a torn or an empty file.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "settings/ExclusionListStore.h"
#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsXml.h"

namespace fs = std::filesystem;
using namespace vellumor;

namespace {

constexpr const char* kUserName = "vellumor-test";

struct Campaign {
  fs::path folder;
  fs::path state;
  uid_t uid = 0;
  gid_t gid = 0;
  bool madeUser = false;
  std::vector<std::u16string> oldItems;
  std::vector<std::u16string> newItems;
  std::string oldBytes;
  std::string newBytes;
};

std::vector<std::u16string> Items(const char* tag, int count) {
  std::vector<std::u16string> items;
  items.reserve(static_cast<size_t>(count));
  const std::u16string filler(88, u'x');
  for (int i = 0; i < count; ++i) {
    std::u16string item(tag, tag + std::char_traits<char>::length(tag));
    for (char c : std::to_string(i)) item += static_cast<char16_t>(c);
    items.push_back(item + filler);
  }
  return items;
}

std::string Bytes(const std::vector<std::u16string>& items) {
  SettingsDocument document;
  FormStorage storage(document);
  SaveExclusionItems(storage, items);
  return WriteSettingsXml(document);
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool BecomeUser(const Campaign& c) {
  if (c.uid == ::geteuid()) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(c.gid) == 0 && ::setuid(c.uid) == 0;
}

// The user who saves: root makes one, anyone else is that user.
bool FindUser(Campaign& c) {
  if (::geteuid() != 0) {
    c.uid = ::geteuid();
    c.gid = ::getegid();
    return true;
  }
  if (!::getpwnam(kUserName)) {
    const std::string add =
        std::string("useradd --no-create-home --shell /usr/sbin/nologin ") + kUserName;
    if (std::system((add + " >/dev/null 2>&1").c_str()) != 0) return false;
    c.madeUser = true;
  }
  const passwd* pw = ::getpwnam(kUserName);
  if (!pw) return false;
  c.uid = pw->pw_uid;
  c.gid = pw->pw_gid;
  return true;
}

// A folder the user may not write, with a file the user may.
bool MakeFolders(Campaign& c) {
  std::string pattern = (fs::temp_directory_path() / "vellumor-kill-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return false;
  const fs::path base = pattern;
  ::chmod(base.c_str(), 0755);
  c.folder = base / "program";
  c.state = base / "state";
  fs::create_directory(c.folder);
  fs::create_directory(c.state);
  if (::chown(c.state.c_str(), c.uid, c.gid) != 0) return false;
  WriteBytes(c.folder / "Vellumor.xml", c.oldBytes);
  ::chmod((c.folder / "Vellumor.xml").c_str(), 0666);
  ::chmod(c.folder.c_str(), 0555);
  return true;
}

// The child: saves the new list again and again until it is killed.
[[noreturn]] void SaveForever(const Campaign& c, bool once) {
  if (!BecomeUser(c)) ::_exit(2);
  ::setenv("XDG_STATE_HOME", c.state.c_str(), 1);
  SettingsFile file(c.folder);
  file.Reload();
  FormStorage storage(file.Document());
  SaveExclusionItems(storage, c.newItems);
  do {
    if (file.Flush()) ::_exit(3);
  } while (!once);
  ::_exit(0);
}

struct timespec ChangeStamp(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_ctim;
}

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

using Clock = std::chrono::steady_clock;

// Forks the saver and waits for the file's first change; then returns the
// child, with the moment of the change.
pid_t StartSaver(const Campaign& c, bool once, Clock::time_point& changed) {
  const fs::path file = c.folder / "Vellumor.xml";
  const timespec before = ChangeStamp(file);
  const pid_t child = ::fork();
  if (child == 0) SaveForever(c, once);
  while (Same(ChangeStamp(file), before)) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return -1;
    sched_yield();
  }
  changed = Clock::now();
  return child;
}

const char* const kKinds[] = {"old", "new", "torn", "empty"};

int Kind(const Campaign& c, const std::string& bytes) {
  if (bytes.empty()) return 3;
  if (bytes == c.oldBytes) return 0;
  if (bytes == c.newBytes) return 1;
  return 2;
}

// The next start, as the user: 0 old, 1 new, 2 torn, 3 empty.
int JudgeByStart(const Campaign& c) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!BecomeUser(c)) ::_exit(9);
    ::setenv("XDG_STATE_HOME", c.state.c_str(), 1);
    SettingsFile file(c.folder);
    const bool damaged = file.Reload().has_value();
    if (ReadBytes(c.folder / "Vellumor.xml").empty()) ::_exit(3);
    if (damaged) ::_exit(2);
    const auto items = LoadExclusionItems(FormStorage(file.Document(), kMainFormName, true));
    ::_exit(items == c.oldItems ? 0 : items == c.newItems ? 1 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 9;
}

void Reset(const Campaign& c) {
  WriteBytes(c.folder / "Vellumor.xml", c.oldBytes);
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(c.state, ec)) {
    if (entry.is_regular_file()) fs::remove(entry.path(), ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
  Campaign c;
  if (!FindUser(c)) {
    std::printf("SKIPPED: needs useradd to make the user \"%s\" when run as root\n", kUserName);
    return 0;
  }
  c.oldItems = Items("old ", count);
  c.newItems = Items("new ", count);
  c.oldBytes = Bytes(c.oldItems);
  c.newBytes = Bytes(c.newItems);
  if (!MakeFolders(c)) {
    std::printf("FAILED: the folders could not be made\n");
    return 1;
  }

  // How long one save takes from the file's first change to its end.
  // Half the kills fall within the time it takes the new bytes to reach
  // the file's full length, where a file without a journal is torn.
  Clock::time_point changed;
  const pid_t calibration = StartSaver(c, true, changed);
  int status = 0;
  auto rewritten = Clock::now();
  for (bool done = false; calibration > 0 && ::waitpid(calibration, &status, WNOHANG) == 0;) {
    struct stat st {};
    if (!done && ::stat((c.folder / "Vellumor.xml").c_str(), &st) == 0 &&
        static_cast<size_t>(st.st_size) == c.newBytes.size()) {
      rewritten = Clock::now();
      done = true;
    }
    sched_yield();
  }
  using std::chrono::microseconds;
  const auto window = std::chrono::duration_cast<microseconds>(Clock::now() - changed);
  const auto writing = std::chrono::duration_cast<microseconds>(rewritten - changed);
  if (calibration <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      ReadBytes(c.folder / "Vellumor.xml") != c.newBytes) {
    std::printf("FAILED: a save that is not killed does not write the new list\n");
    return 1;
  }

  std::mt19937_64 random(std::random_device{}());
  int before[4] = {}, after[4] = {}, lost = 0;
  for (int run = 0; run < runs; ++run) {
    Reset(c);
    const pid_t saver = StartSaver(c, false, changed);
    if (saver <= 0) {
      ++lost;
      continue;
    }
    std::uniform_int_distribution<long long> delay(0, (run % 2 ? writing : window).count());
    const auto at = changed + std::chrono::microseconds(delay(random));
    while (Clock::now() < at) sched_yield();
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    ++before[Kind(c, ReadBytes(c.folder / "Vellumor.xml"))];
    const int judged = JudgeByStart(c);
    if (judged > 3) {
      ++lost;
      continue;
    }
    ++after[judged];
  }

  std::printf(
      "%d runs, %d items, %zu bytes a file; a save takes %.1f ms from the file's first "
      "change, %.1f ms of them until the file has its new length\n",
      runs, count, c.newBytes.size(), static_cast<double>(window.count()) / 1000.0,
      static_cast<double>(writing.count()) / 1000.0);
  std::printf("on disk when killed:");
  for (int k = 0; k < 4; ++k) std::printf(" %s %d", kKinds[k], before[k]);
  std::printf("\nafter the next start:");
  for (int k = 0; k < 4; ++k) std::printf(" %s %d", kKinds[k], after[k]);
  std::printf("\nruns not judged: %d\n", lost);

  std::error_code ec;
  ::chmod(c.folder.c_str(), 0755);
  fs::remove_all(c.folder.parent_path(), ec);
  if (c.madeUser) std::system((std::string("userdel ") + kUserName + " >/dev/null 2>&1").c_str());
  return after[2] == 0 && after[3] == 0 && lost == 0 ? 0 : 1;
}
