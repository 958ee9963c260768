// A Windows program for the Wine harness's own test: it says what it was
// given and exits with the code asked for.
//   wine_probe CODE ARGS...   prints each of ARGS in brackets, then the
//                             environment it sees (DISPLAY, QT_QPA_PLATFORM),
//                             and exits with CODE
//   wine_probe hold           says "holding", then exits 0 when a line comes
//                             in (a program that stays until told)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "(unset)";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "hold") == 0) {
    std::puts("holding");
    std::fflush(stdout);
    char line[16];
    return std::fgets(line, sizeof line, stdin) != nullptr ? 0 : 1;
  }
  for (int i = 2; i < argc; ++i) {
    std::printf("[%s]\n", argv[i]);
  }
  std::printf("DISPLAY=%s\n", FromEnvironment("DISPLAY").c_str());
  std::printf("QT_QPA_PLATFORM=%s\n", FromEnvironment("QT_QPA_PLATFORM").c_str());
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
