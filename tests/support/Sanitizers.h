#pragma once

namespace vellumor::test {

// Whether this build runs under AddressSanitizer. Its allocator and shadow
// memory need address space of their own, so a test that limits the
// process's memory cannot run under it: the sanitizer ends the program where
// the code under test would have seen an allocation fail.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace vellumor::test
