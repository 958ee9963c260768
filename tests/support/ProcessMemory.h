#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// This process's memory as /proc/self/status tells it, for tests that bound
// what a piece of work may take.
namespace vellumor::testing {

// A field of /proc/self/status given in kB ("VmRSS", "VmHWM"), in bytes; 0
// when it cannot be read.
inline std::uint64_t StatusBytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string name;
  while (in >> name) {
    if (name == field + ":") {
      std::uint64_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
    std::getline(in, name);
  }
  return 0;
}

inline std::uint64_t ResidentBytes() { return StatusBytes("VmRSS"); }
inline std::uint64_t PeakResidentBytes() { return StatusBytes("VmHWM"); }

// Starts the peak (VmHWM) afresh from what is resident now; false when the
// kernel does not allow it.
inline bool ResetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.close();
  return static_cast<bool>(out);
}

}  // namespace vellumor::testing
