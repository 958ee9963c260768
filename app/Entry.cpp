// The program's entry. What needs no window is answered here, Qt never
// loaded: help, version, a refused command line and the filter. Everything
// else is the window's, in a module loaded now.

#include <dlfcn.h>

#include <iostream>

#include "app/CommandLine.h"

using namespace vellumor;

int main(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv);
  if (const auto rc = AnswerCommandLine(line, std::cout, std::cerr)) return *rc;

  // Global, as if linked: Qt's plugins look some of its symbols up by name.
  void* window = ::dlopen(VELLUMOR_WINDOW_MODULE, RTLD_NOW | RTLD_GLOBAL);
  using WindowMain = int (*)(int, char**);
  auto* run =
      window ? reinterpret_cast<WindowMain>(::dlsym(window, "VellumorWindowMain")) : nullptr;
  if (!run) {
    const char* reason = ::dlerror();
    std::cerr << "Vellumor: the window could not be loaded: " << (reason ? reason : "no entry")
              << "\n";
    return 1;
  }
  return run(argc, argv);
}
