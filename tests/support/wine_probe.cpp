// A Windows program for the Wine harness's own test: it says what it was
// given and exits with the code asked for.
//   wine_probe CODE ARGS...   prints each of ARGS in brackets, then the
//                             environment it sees (DISPLAY, QT_QPA_PLATFORM),
//                             and exits with CODE
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "(unset)";
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    std::printf("[%s]\n", argv[i]);
  }
  std::printf("DISPLAY=%s\n", FromEnvironment("DISPLAY").c_str());
  std::printf("QT_QPA_PLATFORM=%s\n", FromEnvironment("QT_QPA_PLATFORM").c_str());
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
