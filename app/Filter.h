#pragma once

// The program as a filter: the files of the command line (or standard input)
// converted by a case mode and the exclusion pass to standard output, with
// no window and without Qt. The exclusion list is the one kept in the
// settings file, which is read and never written, unless the command line
// names another or none.
//
// Errors end the run with one line on the error stream and status 1: a file
// that cannot be read, a list file that cannot be read, standard output that
// cannot be written. A closed pipe on standard output ends the program by
// SIGPIPE, quietly, as other filters end. A damaged settings file and bytes
// that are not UTF-8 are reported and the run goes on.

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace vellumor {

struct CommandLine;

inline constexpr size_t kFilterChunkBytes = size_t{1} << 20;

// The exclusion list of a text file: one item a line, LF or CR LF, a UTF-8
// byte-order mark skipped, empty lines left out. Throws std::runtime_error
// with the system's reason when the file cannot be read.
std::vector<std::u16string> ReadExclusionListFile(const std::string& fileName);

// The folder of the running program file, without Qt.
std::filesystem::path ProgramFileFolder();

// Returns the exit status. chunk: the bytes read at a time.
int RunFilter(const CommandLine& line, std::ostream& err, size_t chunk = kFilterChunkBytes);

}  // namespace vellumor
