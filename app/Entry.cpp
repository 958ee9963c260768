// The program's entry. What needs no window is answered here, Qt never
// loaded: help, version, a refused command line and the filter. Everything
// else is the window's, in a module loaded now.

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/CommandLine.h"

// The module's stripped copy, carried in the program's read-only data. Its
// pages are read only when it is loaded, so a filter does not pay for it.
asm(".section .rodata.vellumor_window,\"a\"\n"
    ".balign 64\n"
    "vellumor_window_start:\n"
    ".incbin \"" VELLUMOR_WINDOW_EMBEDDED
    "\"\n"
    "vellumor_window_end:\n"
    ".previous\n");
extern "C" const char vellumor_window_start[];
extern "C" const char vellumor_window_end[];

using namespace vellumor;

namespace {

// Global, as if linked: Qt's plugins look some of its symbols up by name.
constexpr int kOpenFlags = RTLD_NOW | RTLD_GLOBAL;

// The copy the program carries, through a file in memory.
void* OpenCarriedModule(std::string& reason) {
  const int fd = ::memfd_create("vellumor-window", MFD_CLOEXEC);
  if (fd < 0) {
    reason = "no file in memory for it";
    return nullptr;
  }
  const char* p = vellumor_window_start;
  while (p < vellumor_window_end) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(vellumor_window_end - p));
    if (n <= 0) {
      ::close(fd);
      reason = "no room in memory for it";
      return nullptr;
    }
    p += n;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), kOpenFlags);
  if (!module) reason = ::dlerror();
  ::close(fd);
  return module;
}

// The module beside the program (the build's, or the installed one) when it
// is there, else the copy carried.
void* OpenWindowModule(std::string& reason) {
  if (void* module = ::dlopen(VELLUMOR_WINDOW_MODULE, kOpenFlags)) return module;
  return OpenCarriedModule(reason);
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv);
  if (const auto rc = AnswerCommandLine(line, std::cout, std::cerr)) return *rc;

  std::string reason;
  void* window = OpenWindowModule(reason);
  using WindowMain = int (*)(int, char**);
  auto* run =
      window ? reinterpret_cast<WindowMain>(::dlsym(window, "VellumorWindowMain")) : nullptr;
  if (!run) {
    std::cerr << "Vellumor: the window could not be loaded: "
              << (reason.empty() ? "no entry in it" : reason) << "\n";
    return 1;
  }
  return run(argc, argv);
}
