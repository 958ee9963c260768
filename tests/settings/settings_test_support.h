#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/ExclusionListStore.h"
#include "settings/FormStorage.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsFile.h"

namespace vellumor {
// Failures show the problem as the user would read it.
inline void PrintTo(const SettingsProblem& problem, std::ostream* os) { *os << problem.Message(); }
}  // namespace vellumor

namespace vellumor::testing {

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Fixture(std::string_view name) {
  const std::filesystem::path path = std::filesystem::path(VELLUMOR_SETTINGS_FIXTURES) / name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadBytes(path);
}

// The exclusion list as the main window would load it from file.
inline std::vector<std::u16string> LoadItems(SettingsFile& file) {
  return LoadExclusionItems(FormStorage(file.Document(), kMainFormName, file.ReadOnly()));
}

// A document holding one Form1 element with these values, in this order.
inline SettingsDocument WithForm1(
    std::initializer_list<std::pair<const char*, std::u16string>> values) {
  SettingsDocument document;
  XmlElement& form = document.root.AppendChild("Form1");
  for (const auto& [name, text] : values) form.AppendChild(name).text = text;
  return document;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellumor-settings-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Undo chmods so that a non-root run can clean up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vellumor::testing
