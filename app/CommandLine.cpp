/*
 * Turns the raw arguments into one CommandLine value and answers the requests that need no window.
 * ReadCommandLine walks the arguments once: those with two dashes go to ReadOption, Qt's go with
 * their values into qtArguments, and the rest become files or a refusal. Asked travels along that
 * walk and holds the request so far, and CheckTogether then looks at the finished result. Problems
 * come back as text and end up in a Refused line, which AnswerCommandLine prints with status 2.
 * AnswerCommandLine is to be called with the line just read; its nullopt sends the caller on to
 * the window.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/Filter.h"
#include "core/CaseModes.h"

namespace vellumor {

namespace {

// The position of a name is its case mode code, so "sentence" is 0 and "toggle" is 4. The order
// must not change: the code goes to the filter's CaseStream and, as a number, to the running
// program, whose AnswerLaunch accepts 0 to 4 only.
constexpr std::array<std::string_view, 5> kModeNames = {"sentence", "lower", "upper", "title",
                                                        "toggle"};

// Qt's own options, which the window's QApplication reads: those that take
// the next argument as their value, and those that stand alone.
constexpr std::string_view kQtWithValue[] = {"-platform",
                                             "-platformpluginpath",
                                             "-platformtheme",
                                             "-plugin",
                                             "-qmljsdebugger",
                                             "-qwindowgeometry",
                                             "-qwindowicon",
                                             "-qwindowtitle",
                                             "-session",
                                             "-style",
                                             "-stylesheet",
                                             "-display",
                                             "-geometry",
                                             "-title",
                                             "-name",
                                             "-visual",
                                             "-fn",
                                             "-font",
                                             "-bg",
                                             "-background",
                                             "-fg",
                                             "-foreground",
                                             "-btn",
                                             "-button",
                                             "-im",
                                             "-inputstyle",
                                             "-ncols",
                                             "-cmap"};
// An option in the wrong list shifts the reading of what follows. Were "-display" here, the ":1"
// of "-display :1" would be taken for a file and refused as an unexpected argument.
constexpr std::string_view kQtAlone[] = {"-reverse", "-widgetcount", "-sync",
                                         "-nograb",  "-dograb",      "-testability"};

// The whole argument has to match, so "-style=x" is not found under "-style".
bool Among(std::string_view arg, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), arg) != names.end();
}

// Starts from a fresh CommandLine, so nothing read before the problem reaches the caller.
CommandLine Refusal(std::string error) {
  CommandLine line;
  line.request = CommandLine::Request::Refused;
  line.error = std::move(error);
  return line;
}

std::string Quoted(std::string_view arg) { return "'" + std::string(arg) + "'"; }

// What was asked for, by which option; two different asks are refused.
struct Asked {
  // Window also stands for "nothing asked yet", which is why ask() below compares against it.
  CommandLine::Request request = CommandLine::Request::Window;
  std::string by;
};

}  // namespace

// The match is exact and minds case: "upper" gives 2, while "Upper" and an empty name give -1.
int CaseModeNamed(const std::string& name) {
  const auto it = std::find(kModeNames.begin(), kModeNames.end(), name);
  return it == kModeNames.end() ? -1 : static_cast<int>(it - kModeNames.begin());
}

namespace {

// One of our options at argv[i] (i moved past its value); nullopt when fine.
std::optional<std::string> ReadOption(std::string_view arg, int argc, const char* const* argv,
                                      int& i, CommandLine& line, Asked& asked) {
  // Only the first '=' splits, so "--exclusions=a=b" has the name "--exclusions" and the value
  // "a=b". An empty value, as in "--exclusions=", still counts as given.
  std::optional<std::string> value;
  std::string name(arg);
  if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
    name = std::string(arg.substr(0, eq));
    value = std::string(arg.substr(eq + 1));
  }
  // Makes sure value is filled, from after the '=' or else from the next argument. That argument
  // is taken whatever it looks like: in "--exclusions --upper" the list file is named "--upper".
  auto need = [&]() -> std::optional<std::string> {
    if (value) return std::nullopt;
    if (i + 1 >= argc || !argv[i + 1]) return "option " + Quoted(name) + " needs a value";
    // i is the caller's loop counter; moving it here keeps the value from being read again as a
    // file or an option.
    value = argv[++i];
    return std::nullopt;
  };
  // "--upper --lower" is refused with both names in the message. The same option twice passes
  // because by equals name, so of two "--convert" the later mode stands.
  auto ask = [&](CommandLine::Request request) -> std::optional<std::string> {
    if (asked.request != CommandLine::Request::Window && asked.by != name) {
      return "options " + Quoted(asked.by) + " and " + Quoted(name) + " do not go together";
    }
    asked = {request, name};
    return std::nullopt;
  };
  // Taken before need() can fill value, so it tells whether the argument came without a '='.
  const bool flag = !value;
  // The case options have no list of their own: "--title" without its dashes is looked up in
  // kModeNames and gives mode 3. A name added there becomes an option here as well.
  if (name.size() > 2 && CaseModeNamed(name.substr(2)) >= 0 && flag) {
    line.mode = CaseModeNamed(name.substr(2));
    return ask(CommandLine::Request::Filter);
  }
  if (name == "--no-exclusions" && flag) return line.noExclusions = true, std::nullopt;
  if (name == "--exclusions") {
    if (auto problem = need()) return problem;
    line.exclusionsFile = *value;
    return std::nullopt;
  }
  if (name == "--convert") {
    if (auto problem = need()) return problem;
    line.mode = CaseModeNamed(*value);
    if (line.mode < 0) {
      // The names are written out here and in UsageText, so a change to kModeNames has to be made
      // in both by hand.
      return "unknown mode " + Quoted(*value) +
             " for '--convert': one of sentence, lower, upper, title, toggle";
    }
    return ask(CommandLine::Request::Convert);
  }
  if (name == "--show" && flag) return line.show = true, ask(CommandLine::Request::Window);
  if (name == "--hidden" && flag) return line.hidden = true, ask(CommandLine::Request::Window);
  // Reached with a value for an option that has none: "--upper=1" gets this message, whereas
  // "--bogus=1" falls through to the unknown option below.
  if (!flag && (name == "--show" || name == "--hidden" || name == "--no-exclusions" ||
                CaseModeNamed(name.substr(2)) >= 0)) {
    return "option " + Quoted(name) + " takes no value";
  }
  return "unknown option " + Quoted(arg);
}

// The combinations the options alone do not rule out.
std::optional<std::string> CheckTogether(const CommandLine& line, const Asked& asked) {
  const bool filter = asked.request == CommandLine::Request::Filter;
  // Checked after the whole line is read, since "--no-exclusions --upper" is as good as the other
  // order.
  if (!filter && (line.noExclusions || line.exclusionsFile)) {
    return std::string(line.noExclusions ? "'--no-exclusions'" : "'--exclusions'") +
           " goes with a case option such as '--upper'";
  }
  if (line.noExclusions && line.exclusionsFile) {
    return "options '--no-exclusions' and '--exclusions' do not go together";
  }
  // Only the first file is named: "Vellumor a.txt b.txt" complains about 'a.txt'.
  if (!filter && !line.files.empty()) {
    return "unexpected argument " + Quoted(line.files.front()) +
           ": files are read with a case option such as '--upper'";
  }
  // Both options ask for Window, so ask() cannot tell the pair apart by request.
  if (line.show && line.hidden) return "options '--show' and '--hidden' do not go together";
  return std::nullopt;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  // Qt expects the program's name first, so a name is put in even when argv is empty or starts
  // with null.
  line.qtArguments.emplace_back(argc > 0 && argv[0] ? argv[0] : "Vellumor");
  Asked asked;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    // A lone "-" is a file, which the filter reads as standard input. After "--" everything is a
    // file, so "-- --upper" names a file called "--upper".
    if (optionsEnd || arg == "-" || !arg.starts_with('-')) {
      line.files.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "--version") {
      // Answers at once with a fresh line: later arguments are not looked at, but a problem found
      // earlier has already been returned. "--bogus --help" is therefore refused.
      CommandLine answer;
      answer.request = arg == "--help" ? CommandLine::Request::Help : CommandLine::Request::Version;
      return answer;
    } else if (arg.starts_with("--")) {
      if (auto problem = ReadOption(arg, argc, argv, i, line, asked)) return Refusal(*problem);
    } else if (Among(arg, kQtWithValue)) {
      if (i + 1 >= argc) return Refusal("option " + Quoted(arg) + " needs a value");
      line.qtArguments.emplace_back(arg);
      // The value is passed on unread, so one that starts with a dash is not mistaken for an
      // option.
      line.qtArguments.emplace_back(argv[++i] ? argv[i] : "");
    } else if (Among(arg, kQtAlone)) {
      line.qtArguments.emplace_back(arg);
    } else {
      return Refusal("unknown option " + Quoted(arg));
    }
  }
  if (auto problem = CheckTogether(line, asked)) return Refusal(*problem);
  line.request = asked.request;
  return line;
}

// The literals join into one string at compile time, which lets an #ifdef swap single lines. Both
// branches of the last one end with the semicolon that closes the return.
std::string UsageText() {
  return "Usage: Vellumor [--show | --hidden]\n"
         "       Vellumor --sentence | --lower | --upper | --title | --toggle\n"
         "                [--no-exclusions | --exclusions LIST] [FILE...]\n"
         "       Vellumor --convert MODE\n"
         "       Vellumor --help | --version\n"
         "\n"
         "Changes the letter case of text. Without options the window opens: paste or\n"
         "type text into the editor, or copy it in any program, and press one of the\n"
         "five case buttons.\n"
         "\n"
         "A case option makes Vellumor a filter: it converts each FILE (or standard\n"
         "input, also for '-') as that button does, then lowers the words of the\n"
         "exclusion list, and writes the text to standard output. Nothing is trimmed or\n"
         "added; line breaks and bytes that are not UTF-8 are kept. No window opens.\n"
         "  --sentence, --lower, --upper, --title, --toggle\n"
         "                     the case mode, as the buttons of those names\n"
         "  --no-exclusions    leave the words of the exclusion list as converted\n"
         "  --exclusions LIST  take the list from the text file LIST, one item a line,\n"
         "                     instead of the one kept in the settings\n"
         "\n"
         "The running program:\n"
         "  --convert MODE     convert the clipboard's text with the running program\n"
         "                     (MODE: sentence, lower, upper, title or toggle) and put\n"
         "                     the result on the clipboard; starts it hidden if none runs\n"
         "  --show             bring the window back, starting the program if needed\n"
         "  --hidden           start in the notification area, without the window\n"
         "\n"
         "  --help             show this text and exit\n"
         "  --version          show the version and exit\n"
         "\n"
         "Qt's own options (-platform, -display, -style, ...) keep their one dash.\n"
         "\n"
         "Examples:\n"
         "  Vellumor --upper < notes.txt > notes-upper.txt\n"
         "  Vellumor --title --exclusions small-words.txt chapter1.txt chapter2.txt\n"
#ifdef _WIN32
         "  type notes.txt | Vellumor --sentence --no-exclusions\n"
#else
         "  xclip -o | Vellumor --sentence --no-exclusions\n"
#endif
         "  Vellumor --convert title\n"
         "\n"
         "Exit status: 0 on success, 1 on an error, 2 for a command line that is refused.\n"
         "\n"
#ifdef _WIN32
         "Settings are kept in Vellumor.xml beside the program when that file exists\n"
         "or the program's folder is writable, else, and always for a copy installed\n"
         "under the program files folder, in %APPDATA%\\Vellumor\\Vellumor.xml.\n";
#else
         "Settings are kept in Vellumor.xml beside the program when that file exists\n"
         "or the program's folder is writable, else in\n"
         "$XDG_CONFIG_HOME/Vellumor/Vellumor.xml (~/.config/Vellumor/Vellumor.xml).\n";
#endif
}

std::optional<int> AnswerCommandLine(const CommandLine& line, std::ostream& out,
                                     std::ostream& err) {
  switch (line.request) {
    case CommandLine::Request::Help:
      out << UsageText();
      return 0;
    case CommandLine::Request::Version:
      out << "Vellumor " << VELLUMOR_VERSION << "\n";
      return 0;
    case CommandLine::Request::Refused:
      err << "Vellumor: " << line.error << "\nTry 'Vellumor --help' for more information.\n";
      return 2;
    case CommandLine::Request::Filter:
      // RunFilter writes straight to descriptor 1, past this stream's buffer; text still held in
      // out would otherwise come after the converted text.
      out.flush();
      return RunFilter(line, err);
    case CommandLine::Request::Window:
    // Convert needs the clipboard and the running program, so like Window it is left to the
    // caller.
    case CommandLine::Request::Convert:
      break;
  }
  return std::nullopt;
}

}  // namespace vellumor
