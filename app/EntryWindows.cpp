// The program's entry on Windows: one GUI program file, the window linked in.
// What needs no window is answered before Qt is made, on the console the
// program was started from (or into the file or pipe it was given).

#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "platform/windows/WinProcess.h"

// app/main.cpp
extern "C" int VellumorWindowMain(int argc, char** argv);

using namespace vellumor;

int main(int, char**) {
  UseParentConsole();
  std::vector<std::string> arguments = Utf8Arguments();
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());

  const CommandLine line = ReadCommandLine(argc, argv.data());
  if (const auto rc = AnswerCommandLine(line, std::cout, std::cerr)) {
    std::cout.flush();
    return *rc;
  }
  return VellumorWindowMain(argc, argv.data());
}
