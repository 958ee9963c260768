/*
 * Goes through the arguments from left to right and answers the first --help or --version it
 * meets, so with both given only the earlier one prints.
 */
#include "app/CommandLine.h"

#include <string_view>

namespace vellumor {

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out) {
  for (int i = 1; i < argc; ++i) {
    // A string_view must not be built from a null pointer, so a null entry counts as an empty
    // argument.
    const std::string_view arg = argv[i] ? argv[i] : "";
    // What follows -- is not looked at: "-- --help" gives nullopt.
    if (arg == "--") break;
    if (arg == "--version") {
      out << "Vellumor " << VELLUMOR_VERSION << "\n";
      return 0;
    }
    if (arg == "--help") {
      out << "Usage: Vellumor [--help | --version]\n"
             "\n"
             "Changes the letter case of text: paste or type it into the editor, or\n"
             "copy it in any program, and press one of the five case buttons.\n"
             "\n"
             "  --help     show this text and exit\n"
             "  --version  show the version and exit\n"
             "\n"
             "Settings are kept in Vellumor.xml beside the program when that file exists\n"
             "or the program's folder is writable, else in\n"
             "$XDG_CONFIG_HOME/Vellumor/Vellumor.xml (~/.config/Vellumor/Vellumor.xml).\n";
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace vellumor
