#include "platform/windows/PlatformChoice.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace vellumor {
namespace {

// The platforms linked into the program.
bool Carried(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find(':'));
  return name == "windows";
}

std::optional<std::string>& Inherited() {
  static std::optional<std::string> value;
  return value;
}

bool& ChoiceMade() {
  static bool made = false;
  return made;
}

}  // namespace

std::optional<std::string> QtPlatformFor(const char* qtPlatform) {
  if (qtPlatform == nullptr || *qtPlatform == '\0') return std::nullopt;
  std::string kept;
  bool dropped = false;
  for (std::string_view rest = qtPlatform; !rest.empty();) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    if (entry.empty()) continue;
    if (!Carried(entry)) {
      dropped = true;
      continue;
    }
    if (!kept.empty()) kept += ';';
    kept += entry;
  }
  if (!dropped) return std::nullopt;
  return kept.empty() ? std::string("windows") : kept;
}

void ChooseQtPlatform() {
  const char* inherited = std::getenv("QT_QPA_PLATFORM");
  if (const std::optional<std::string> platform = QtPlatformFor(inherited)) {
    Inherited() = std::string(inherited);
    ::_putenv_s("QT_QPA_PLATFORM", platform->c_str());
    ChoiceMade() = true;
  }
}

void ForgetQtPlatformChoice() {
  if (ChoiceMade() && Inherited()) ::_putenv_s("QT_QPA_PLATFORM", Inherited()->c_str());
  ChoiceMade() = false;
  Inherited().reset();
}

std::optional<std::string> UnreachableDisplay() { return std::nullopt; }

}  // namespace vellumor
