#include "app/Filter.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/CommandLine.h"
#include "core/CaseStream.h"
#include "settings/ExclusionListStore.h"
#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"
#ifdef _WIN32
#include "platform/windows/WinProcess.h"
#endif

namespace vellumor {

namespace {

// Thrown by the output's sink to end the run; what() is the line to report.
struct FilterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Reason(int error) { return std::strerror(error); }

// A file named on the command line, for reading. The names are UTF-8 on every
// system; Windows opens them by their UTF-16 form, in binary mode, so that
// line breaks pass unchanged.
int OpenForReading(const std::string& file) {
#ifdef _WIN32
  const std::filesystem::path path(std::u8string(file.begin(), file.end()));
  return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

#ifdef _WIN32
// No SIGPIPE: a reader gone from the pipe ends the filter as quietly.
[[noreturn]] void EndAtClosedPipe() { ::_exit(1); }
#else
// With SIGPIPE at its default the write does not come back; should the
// signal be blocked, the end is as quiet.
[[noreturn]] void EndAtClosedPipe() { ::_exit(128 + SIGPIPE); }
#endif

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
#ifdef _WIN32
    const int n =
        ::_write(fd, bytes.data(), static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 30)));
#else
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) EndAtClosedPipe();
#ifdef _WIN32
      if (WriteHitClosedPipe()) EndAtClosedPipe();
#endif
      throw FilterError("standard output: " + Reason(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads fd to its end in pieces of `chunk` bytes, handing each to take.
template <typename Take>
void ReadPieces(int fd, const std::string& name, std::vector<char>& buffer, Take take) {
  for (;;) {
#ifdef _WIN32
    const int n = ::_read(fd, buffer.data(),
                          static_cast<unsigned>(std::min<size_t>(buffer.size(), 1u << 30)));
#else
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FilterError(name + ": " + Reason(errno));
    }
    if (n == 0) return;
    take(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
}

void CloseFile(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

struct InputFile {
  int fd = 0;
  std::string name;  // as the messages name it
  ~InputFile() {
    if (fd > 0) CloseFile(fd);
  }
};

std::unique_ptr<InputFile> OpenInput(const std::string& file) {
  auto input = std::make_unique<InputFile>();
  if (file == "-") {
    input->name = "standard input";
    return input;
  }
  input->name = file;
  input->fd = OpenForReading(file);
  if (input->fd < 0) throw FilterError(file + ": " + Reason(errno));
  return input;
}

std::vector<std::u16string> StoredExclusionList(std::ostream& err) {
  const SettingsLocation place = SettingsPlace(ProgramFileFolder());
  if (place.perUser) {
    // As for the window: a folder someone else could have planted is not
    // the user's, and its list is not the user's either.
    if (const PrivateFolderCheck check = CheckPrivateFolder(place.folder); !check.ok()) {
      err << "Vellumor: " << check.Message() << "\n";
      return {};
    }
  }
  SettingsFile file(place.folder);
  // Read, never written: a damaged file is the window's to keep a copy of.
  if (const auto problem = file.Reload()) err << "Vellumor: " << problem->Message() << "\n";
  const FormStorage storage(file.Document(), kMainFormName, true);
  return LoadExclusionItems(storage);
}

std::vector<std::u16string> FilterExclusionList(const CommandLine& line, std::ostream& err) {
  if (line.noExclusions) return {};
  if (line.exclusionsFile) {
    try {
      return ReadExclusionListFile(*line.exclusionsFile);
    } catch (const std::runtime_error& e) {
      throw FilterError(*line.exclusionsFile + ": " + e.what());
    }
  }
  return StoredExclusionList(err);
}

}  // namespace

std::filesystem::path ProgramFileFolder() {
#ifdef _WIN32
  if (const std::filesystem::path file = ProgramFile(); !file.empty()) return file.parent_path();
  std::error_code error;
  return std::filesystem::current_path(error);
#else
  std::error_code error;
  const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path(error) : file.parent_path();
#endif
}

std::vector<std::u16string> ReadExclusionListFile(const std::string& fileName) {
  const int fd = OpenForReading(fileName);
  if (fd < 0) throw std::runtime_error(Reason(errno));
  std::string bytes;
  std::vector<char> buffer(65536);
  try {
    ReadPieces(fd, fileName, buffer, [&](std::string_view piece) { bytes.append(piece); });
  } catch (const FilterError&) {
    const int error = errno;
    CloseFile(fd);
    throw std::runtime_error(Reason(error));
  }
  CloseFile(fd);
  std::string_view rest = bytes;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  std::vector<std::u16string> items;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    std::u16string item(line.size() + 1, u'\0');
    size_t used = 0;
    item.resize(DecodeUtf8Escaped(line.data(), line.size(), true, item.data(), &used, nullptr));
    items.push_back(std::move(item));
  }
  return items;
}

int RunFilter(const CommandLine& line, std::ostream& err, size_t chunk) {
#ifdef _WIN32
  // The bytes as they are: no CR put before every LF, no ^Z taken for the end.
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
#else
  // A closed pipe ends the filter as it ends other filters, whatever the
  // parent left the signal at.
  ::signal(SIGPIPE, SIG_DFL);
#endif
  try {
    const std::vector<std::u16string> items = FilterExclusionList(line, err);
    std::vector<std::string> files = line.files;
    if (files.empty()) files.emplace_back("-");
    std::vector<char> buffer(chunk);
    bool warned = false;
    // Each file is a text of its own: it starts a sentence and its end
    // counts as a line break.
    for (const std::string& file : files) {
      const std::unique_ptr<InputFile> input = OpenInput(file);
      CaseStream stream(line.mode, items, [](std::string_view bytes) { WriteAll(1, bytes); });
      ReadPieces(input->fd, input->name, buffer,
                 [&](std::string_view piece) { stream.Feed(piece); });
      stream.Finish();
      if (const auto offset = stream.FirstInvalidOffset(); offset && !warned) {
        warned = true;
        err << "Vellumor: " << input->name << ": not UTF-8 at byte " << *offset
            << "; such bytes are passed on unchanged\n";
      }
    }
  } catch (const FilterError& e) {
    err << "Vellumor: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << "Vellumor: out of memory\n";
    return 1;
  }
  return 0;
}

}  // namespace vellumor
