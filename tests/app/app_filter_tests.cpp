// The built program as a filter and its refusals, run as a shell runs it:
// a copy in a folder of its own (its Vellumor.xml beside it), no display,
// standard input, output and error from and to files. On Windows (under
// Wine) the same cases run against Vellumor.exe, started as a console
// starts a program whose streams it redirects.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/CaseModes.h"
#include "core/CaseStream.h"
#include "core/ExclusionPass.h"
#include "settings/ExclusionListStore.h"
#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"

#ifndef _WIN32
// Runs the built program as a separate process and checks its exit status, its output and its
// messages. A test makes a Program, which owns a temporary folder, and calls Run, which writes the
// input to a file, has RunProgram start the copy and wait for it, and gives the result back as an
// Outcome. Expected text is either a literal or the work of Converted, which calls the core case
// and exclusion functions in this process. Each platform's half defines the same names, so Program
// and the shared tests are written once. Runs of one Program share its folder, so settings must be
// stored before the run that reads them.
extern char** environ;
#endif

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using Items = std::vector<std::u16string>;

// Binary mode keeps CR LF and invalid bytes as they are. A missing file reads as an empty string,
// so an empty result does not show that the file exists.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a program started next can open it. Old contents are replaced.
void WriteFile(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Starts out as a run that never exited: exitCode stays -1 unless an exit status was collected,
// and signal stays 0 unless a signal ended the run, which only the POSIX half records.
struct Outcome {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out, err;
};

#ifdef _WIN32
// Where a run's standard output goes instead of a file: a handle.
using Sink = HANDLE;
const Sink kNoSink = nullptr;
constexpr const char* kProgramName = "Vellumor.exe";

// One argument as the program's command line parser reads it back.
std::wstring QuotedArgument(const std::wstring& arg) {
  // An empty argument has to be quoted, or it would vanish from the command line and shift the
  // ones after it.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  // Length of the current run of backslashes, held back because what they mean depends on the
  // character that follows them.
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the backslashes are doubled and one more escapes the quote itself; before any
    // other character they are literal. So one backslash and a quote become three backslashes and
    // a quote, while the one in "my dir\x" stays single.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Backslashes at the end stand before the closing quote and must be doubled, or the last would
  // escape it: "my dir\" is written with two backslashes and then the quote.
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// Opens a file with a handle a child process can inherit; the caller closes it. Sharing everything
// lets the file be read or deleted while another handle to it is still open.
HANDLE Inheritable(const fs::path& file, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Wine gives its processes the same few ids run after run: the name is
// random, and made only when it is new.
fs::path NewFolder() {
  std::random_device random;
  for (;;) {
    const fs::path folder =
        fs::temp_directory_path() / ("vellumor-filter-" + std::to_string(random()));
    // False means that the name was taken, and another is tried. Other failures throw, so an
    // unwritable temporary folder does not loop for ever.
    if (fs::create_directory(folder)) return folder;
  }
}

// A program that has just ended may still hold its files for a moment under
// Wine; the folder goes once they are let go.
void RemoveFolder(const fs::path& folder) {
  const ULONGLONG until = ::GetTickCount64() + 10'000;
  // The overload with an error code does not throw, which matters because ~Program calls this.
  // After ten seconds the folder is left behind and the test does not fail for it.
  std::error_code error;
  while (fs::remove_all(folder, error), error && ::GetTickCount64() < until) ::Sleep(10);
}

// Runs program with args, its streams from and to the files (out: or sink).
Outcome RunProgram(const fs::path& program, const std::vector<std::string>& args,
                   const fs::path& in, const fs::path& out, const fs::path& err, Sink sink) {
  // The program's own path goes first, as argument zero, quoted like the rest.
  std::wstring line = QuotedArgument(program.wstring());
  // Arguments are UTF-8 in the tests; going through a u8string path turns them into UTF-16
  // whatever the system code page is.
  for (const std::string& arg : args)
    line += L" " + QuotedArgument(fs::path(std::u8string(arg.begin(), arg.end())).wstring());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = Inheritable(in, GENERIC_READ, OPEN_EXISTING);
  // A sink replaces the output file altogether, so .out is neither created nor emptied in such a
  // run.
  start.hStdOutput = sink != kNoSink ? sink : Inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
  start.hStdError = Inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
  // Zeroed so that a null hProcess below means the program did not start.
  PROCESS_INFORMATION process{};
  Outcome outcome;
  // CreateProcessW may write into the command line, hence the mutable line.data(). Handle
  // inheritance must be TRUE for the three streams to reach the child. The check is an EXPECT
  // because an ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &start, &process));
  ::CloseHandle(start.hStdInput);
  // A sink belongs to the caller, who closes it after the run; only handles opened here are closed
  // here.
  if (sink == kNoSink) ::CloseHandle(start.hStdOutput);
  ::CloseHandle(start.hStdError);
  if (process.hProcess != nullptr) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    outcome.exitCode = static_cast<int>(code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  return outcome;
}
#else
using Sink = int;
// No open descriptor is negative, so -1 cannot be mistaken for a real sink.
const Sink kNoSink = -1;
constexpr const char* kProgramName = "Vellumor";

fs::path NewFolder() {
  // A writable array, because mkdtemp replaces the X's in place while it creates the folder.
  char name[] = "/tmp/vellumor-filter-XXXXXX";
  return ::mkdtemp(name);
}

void RemoveFolder(const fs::path& folder) { fs::remove_all(folder); }

// Runs program with args, its streams from and to the files (out: or sink).
Outcome RunProgram(const fs::path& program, const std::vector<std::string>& args,
                   const fs::path& in, const fs::path& out, const fs::path& err, Sink sink) {
  // These actions are carried out in the child, in the order added, before the program starts;
  // this process keeps its own streams.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  if (sink != kNoSink) {
    posix_spawn_file_actions_adddup2(&actions, sink, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Holds pointers into the strings of argv, so argv must not change from here until the spawn.
  // The null added at the end marks where the list stops.
  std::vector<char*> argp;
  argp.reserve(argv.size() + 1);
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  // No display: the filter must not need one.
  const fs::path folder = program.parent_path();
  // The whole environment of the child, nothing being inherited from this process. Both HOME and
  // the configuration folder lie inside the temporary folder, which keeps a run away from the
  // settings of whoever runs the tests.
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + folder.string(),
                               "XDG_CONFIG_HOME=" + (folder / "config").string()};
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  // No spawn attributes are passed, so a signal ignored here is still ignored when the program
  // starts; the SIGPIPE test relies on that.
  EXPECT_EQ(posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only one of the two holds for a finished process, so a run ended by a signal keeps exitCode at
  // -1.
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}
#endif

// A copy of the program in a temporary folder, and runs of it.
class Program {
 public:
  // folder_ is initialised before the body runs, so Path() already points into the new folder when
  // the program is copied there.
  Program() : folder_(NewFolder()) { fs::copy_file(VELLUMOR_PROGRAM, Path()); }
  ~Program() { RemoveFolder(folder_); }
  fs::path Folder() const { return folder_; }
  fs::path Path() const { return folder_ / kProgramName; }
  fs::path Settings() const { return folder_ / "Vellumor.xml"; }
  fs::path File(const std::string& name) const { return folder_ / name; }

  // Writes the list through the application's own settings classes, so the program reads a file of
  // the form it would write itself. The ASSERT needs a void function and, on failure, leaves only
  // this one: the calling test goes on.
  void StoreExclusions(const Items& items) const {
    SettingsFile file(folder_);
    file.Reload();
    FormStorage storage(file.Document());
    SaveExclusionItems(storage, items);
    ASSERT_FALSE(file.Flush());
  }

  // sink: where standard output goes; kNoSink for a file that is read back.
  Outcome Run(const std::vector<std::string>& args, std::string_view input = {},
              Sink sink = kNoSink) const {
    // The dotted names keep the streams apart from files a test makes. Each run overwrites them,
    // so Run reads the results back before it returns.
    const fs::path in = folder_ / ".in", out = folder_ / ".out", err = folder_ / ".err";
    WriteFile(in, input);
    Outcome outcome = RunProgram(Path(), args, in, out, err, sink);
    // With a sink, outcome.out stays empty and says nothing about what the program wrote.
    if (sink == kNoSink) outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    return outcome;
  }

 private:
  fs::path folder_;
};

// The whole text converted at once, as the window converts it.
std::string Converted(int mode, const Items& items, std::string_view bytes) {
  // The byte-order mark is set aside so that the case functions see only text, and is put back in
  // front unchanged.
  std::string bom;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bom = bytes.substr(0, 3);
    bytes.remove_prefix(3);
  }
  std::u16string text(bytes.size() + 1, u'\0');
  size_t used = 0;
  // The decoder returns the number of units it wrote, and the resize cuts the buffer to that.
  text.resize(DecodeUtf8Escaped(bytes.data(), bytes.size(), true, text.data(), &used, nullptr));
  ApplyCaseMode(mode, text);
  if (!items.empty()) {
    // A line break follows the last word while the exclusions run, and its two units are cut
    // afterwards. With "pie" excluded, "APPLE PIE" is processed as "APPLE PIE\r\n" and ends as
    // "APPLE pie".
    text += u"\r\n";
    ApplyExclusions(text, items);
    text.resize(text.size() - 2);
  }
  // One UTF-16 unit needs at most three bytes of UTF-8; a surrogate pair takes four for two units.
  std::string out(3 * text.size() + 4, '\0');
  out.resize(EncodeUtf8Escaped(text.data(), text.size(), true, out.data(), &used));
  return bom + out;
}

// Indexed by mode number, so the order must stay that of the constants from kSentenceCase to
// kToggleCase.
const char* const kModeOptions[] = {"--sentence", "--lower", "--upper", "--title", "--toggle"};

// A text of every kind, long enough to take several reads.
std::string MixedText(size_t size) {
  // Characters of one to four bytes, both line-break characters alone and together, and the
  // excluded words, so that the ends of reads can fall inside any of these.
  const char* words[] = {"apple ",       "pie. ",
                         "new york ",    "\xD0\xB6\xD0\xB8\xD0\xB2 ",
                         "\r\n",         "\xF0\x9F\x98\x80",
                         "iphone!",      "  ",
                         "\xE4\xB8\xAD", "\xCE\xB1\xCE\xB2 ",
                         "\n",           "\r",
                         "caf\xC3\xA9 "};
  std::string text = "\xEF\xBB\xBF";
  // There are 13 words and 7 shares no factor with 13, so each 13 steps use every word once: 0, 7,
  // 1, 8 and so on. k / 13 shifts the next round by one, which then starts at word 1. The text is
  // the same on each call and may run past size by part of a word.
  for (size_t k = 0; text.size() < size; ++k) text += words[(k * 7 + k / 13) % std::size(words)];
  return text;
}

TEST(Filter, EachModeConvertsStandardInputAsTheWindowDoes) {
  Program program;
  program.StoreExclusions({u"apple", u"new york", u"pie"});
  const std::string text = MixedText(3 << 20);
  const Items items = {u"apple", u"new york", u"pie"};
  for (int mode = kSentenceCase; mode <= kToggleCase; ++mode) {
    const Outcome run = program.Run({kModeOptions[mode]}, text);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text; the option
    // name tells which mode failed.
    EXPECT_TRUE(run.out == Converted(mode, items, text)) << kModeOptions[mode];
  }
}

TEST(Filter, ListsFromTheSettingsFromAFileOrNone) {
  Program program;
  program.StoreExclusions({u"pie", u"apple"});
  const std::string settings = ReadFile(program.Settings());
  // A byte-order mark, both kinds of line end and a blank line; the expected items show that none
  // of them becomes part of the list.
  WriteFile(program.File("list.txt"), "\xEF\xBB\xBFiphone\r\n\r\nnew york\n");
  const std::string text = "apple pie in new york with my iphone\nlast word pie";
  struct Case {
    std::vector<std::string> args;
    Items items;
  };
  // A list given by option replaces the stored one: with list.txt, "apple" and "pie" come out in
  // capitals although the settings exclude them.
  const std::vector<Case> cases = {
      {{"--upper"}, {u"pie", u"apple"}},
      {{"--upper", "--exclusions", program.File("list.txt").string()}, {u"iphone", u"new york"}},
      {{"--upper", "--exclusions=" + program.File("list.txt").string()}, {u"iphone", u"new york"}},
      {{"--upper", "--no-exclusions"}, {}},
  };
  for (const Case& c : cases) {
    const Outcome run = program.Run(c.args, text);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, Converted(kUpperCase, c.items, text)) << c.args.back();
  }
  EXPECT_EQ(program.Run({"--upper"}, "apple pie").out, "apple pie");  // the last word too
  EXPECT_EQ(ReadFile(program.Settings()), settings);
}

TEST(Filter, ADamagedSettingsFileIsReportedAndLeftAlone) {
  Program program;
  // Cut off in the middle of a tag, so it cannot be read as a settings document.
  WriteFile(program.Settings(), "<Configuration><Form1><Exclusion");
  const Outcome run = program.Run({"--title"}, "hello world");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "Hello World");
  EXPECT_NE(run.err.find(program.Settings().string()), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(program.Settings()), "<Configuration><Form1><Exclusion");
  // The filter must not set the damaged file aside under another name either.
  EXPECT_FALSE(fs::exists(program.Folder() / "Vellumor.xml.damaged"));
}

TEST(Filter, FilesInTurnEachATextOfItsOwn) {
  Program program;
  WriteFile(program.File("a.txt"), "one. two");
  WriteFile(program.File("--title"), "three four");
  // "-" puts standard input between the two files. "two" ends without a full stop, yet "from" gets
  // its capital, so sentence state does not carry over from one source to the next; nothing is
  // inserted between them.
  const Outcome run = program.Run(
      {"--sentence", program.File("a.txt").string(), "-", "--", program.File("--title").string()},
      "from input");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "One. TwoFrom inputThree four");
}

// Qt's own options keep their one dash and cannot take ours or their values.
TEST(Filter, OurOptionsAreReadBeforeQtSeesThem) {
  Program program;
  WriteFile(program.File("f"), "mixed Case");
  const Outcome run = program.Run({"--title", program.File("f").string(), "-display", ":99"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Mixed Case");
}

TEST(Filter, BytesThatAreNotUtf8PassThroughWithOneWarning) {
  Program program;
  // Bytes 0 to 4 are "café" and byte 5 is the space, so the first invalid byte, FF, is at offset 6
  // counted from zero. FE, a C3 with no continuation byte and a lone 80 follow, and still only one
  // warning line is expected.
  const std::string text = "caf\xC3\xA9 \xFF\xFEno \xC3(utf-8\x80";
  const Outcome run = program.Run({"--upper"}, text);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "CAF\xC3\x89 \xFF\xFENO \xC3(UTF-8\x80");
  EXPECT_NE(run.err.find("byte 6"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(Filter, EmptyInputGivesEmptyOutput) {
  Program program;
  const Outcome run = program.Run({"--toggle"}, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(Filter, AFileThatCannotBeReadEndsTheRun) {
  Program program;
  const Outcome run = program.Run({"--lower", program.File("missing.txt").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("missing.txt: No such file or directory"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // A list file that cannot be read is as fatal as an input file: the run does not fall back to
  // the stored list.
  const Outcome list = program.Run({"--lower", "--exclusions", program.File("none").string()});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_NE(list.err.find("none: No such file or directory"), std::string::npos) << list.err;
}

#ifdef _WIN32
// No SIGPIPE on Windows: the end is as quiet, with status 1.
TEST(Filter, AClosedPipeEndsItQuietly) {
  Program program;
  HANDLE read = nullptr, write = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Both ends are inheritable, so the reading end is closed before the program starts; otherwise
  // the child would hold a reader itself and its writes would not fail.
  ASSERT_TRUE(::CreatePipe(&read, &write, &inherit, 0));
  ::CloseHandle(read);
  const Outcome run = program.Run({"--upper"}, MixedText(3 << 20), write);
  ::CloseHandle(write);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "");
}
#else
TEST(Filter, AFullDiskEndsTheRunWithTheReason) {
  Program program;
  // Opening /dev/full succeeds but each write to it fails for lack of space, so the error arises
  // while the program writes its output.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const Outcome run = program.Run({"--upper"}, MixedText(100000), full);
  ::close(full);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("standard output: No space left on device"), std::string::npos) << run.err;
}

TEST(Filter, AClosedPipeEndsItQuietlyBySigpipe) {
  Program program;
  // The reading end is closed before the spawn. Were it open, the child would inherit it, and the
  // output, far larger than a pipe holds, would block instead of raising SIGPIPE.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  // Even a parent that ignores the signal gets the quiet end.
  struct sigaction ignore {
  }, before{};
  // An ignored signal stays ignored across exec, so the program has to restore the default action
  // itself to end by SIGPIPE. The earlier action is put back after the run.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  const Outcome run = program.Run({"--upper"}, MixedText(3 << 20), pipeFds[1]);
  ::sigaction(SIGPIPE, &before, nullptr);
  ::close(pipeFds[1]);
  EXPECT_EQ(run.signal, SIGPIPE);
  EXPECT_EQ(run.err, "");
}
#endif

TEST(CommandLine, RefusedWithTheReasonNothingElse) {
  // Each entry pairs the arguments with a part of the message they must cause; for options that
  // clash, both are named in the order given.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-frob"}, "unknown option '-frob'"},
      {{"--upper", "--lower"}, "'--upper' and '--lower'"},
      {{"--upper=yes"}, "'--upper' takes no value"},
      {{"--convert", "shout"}, "unknown mode 'shout'"},
      {{"--convert"}, "'--convert' needs a value"},
      {{"--upper", "--exclusions"}, "'--exclusions' needs a value"},
      {{"--no-exclusions"}, "'--no-exclusions' goes with a case option"},
      {{"--show", "--hidden"}, "'--show' and '--hidden'"},
      {{"--convert", "upper", "--show"}, "'--convert' and '--show'"},
      {{"notes.txt"}, "unexpected argument 'notes.txt'"},
  };
  Program program;
  program.StoreExclusions({u"apple"});
  const std::string settings = ReadFile(program.Settings());
  // The time is compared as well as the bytes, since rewriting the same contents would leave the
  // bytes equal.
  const auto modified = fs::last_write_time(program.Settings());
  for (const auto& [args, reason] : cases) {
    const Outcome run = program.Run(args, "text");
    // Status 2 is for a command line that is refused; a run that fails while reading or writing
    // ends with 1.
    EXPECT_EQ(run.exitCode, 2) << args.front();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadFile(program.Settings()), settings);
  EXPECT_EQ(fs::last_write_time(program.Settings()), modified);
}

TEST(CommandLine, VersionNamesTheProgramAndItsVersion) {
#ifdef _WIN32
  const std::string lineEnd = "\r\n";  // a text stream's, on Windows
#else
  const std::string lineEnd = "\n";
#endif
  Program program;
  const Outcome run = program.Run({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  // VELLUMOR_VERSION must be a string literal: it is joined to the one before it at compile time,
  // and only then is lineEnd added.
  EXPECT_EQ(run.out, "Vellumor " VELLUMOR_VERSION + lineEnd);
  EXPECT_EQ(run.err, "");
}

TEST(CommandLine, HelpNamesEveryOptionWithExamples) {
  Program program;
  const Outcome run = program.Run({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option :
       {"--sentence", "--lower", "--upper", "--title", "--toggle", "--no-exclusions",
        "--exclusions", "--convert", "--show", "--hidden", "--help", "--version", "Examples:"}) {
    // A plain substring search; "--exclusions" is not found inside "--no-exclusions", so each of
    // the two has to appear by itself.
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  // Where the settings live, as this system has it.
#ifdef _WIN32
  EXPECT_NE(run.out.find("%APPDATA%\\Vellumor\\Vellumor.xml"), std::string::npos) << run.out;
#else
  EXPECT_NE(run.out.find("$XDG_CONFIG_HOME/Vellumor/Vellumor.xml"), std::string::npos) << run.out;
#endif
}

}  // namespace
}  // namespace vellumor
