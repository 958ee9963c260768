#pragma once

#include <algorithm>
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

// How much this process grows from its making on: its resident memory as
// sampled, and the peak the kernel keeps when that could be started afresh.
class MemoryGrowth {
 public:
  MemoryGrowth() : peakKept_(ResetPeakResident()), before_(ResidentBytes()), most_(before_) {}
  // The most it has grown by, this moment included.
  std::uint64_t Sample() {
    most_ = std::max(most_, ResidentBytes());
    return most_ - before_;
  }
  // The most it has grown by at any moment.
  std::uint64_t Peak() {
    Sample();
    const std::uint64_t peak = peakKept_ ? std::max(most_, PeakResidentBytes()) : most_;
    return peak - before_;
  }

 private:
  bool peakKept_;
  std::uint64_t before_;
  std::uint64_t most_;
};

}  // namespace vellumor::testing
