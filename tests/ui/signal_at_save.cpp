// Preloaded into the program by a test: the moment the settings file is to
// be put in place, the process is sent SIGTERM, as by a session that asks
// again while the program writes. Only once the file named by
// VELLUMOR_TEST_SIGNAL_MARK exists, so that the test chooses the write.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  const char* mark = std::getenv("VELLUMOR_TEST_SIGNAL_MARK");
  const char* name = std::strrchr(to, '/');
  if (mark != nullptr && name != nullptr && std::strcmp(name, "/Vellumor.xml") == 0 &&
      ::access(mark, F_OK) == 0) {
    ::kill(::getpid(), SIGTERM);
  }
  return real(from, to);
}
