// A ceiling on the process's address space, for a child of runInChild(): a
// large allocation then throws std::bad_alloc, as it would on a machine out
// of memory or in a 32-bit process, instead of succeeding. Linux only.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace sonomark::test {

// AddressSanitizer maps terabytes of shadow memory up front and ends the
// process when an allocation fails, so no cap can make one throw there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCapWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceCapWorks = false;
#else
constexpr bool kAddressSpaceCapWorks = true;
#endif
#else
constexpr bool kAddressSpaceCapWorks = true;
#endif

constexpr const char* kAddressSpaceCapSkip =
    "an address-space cap cannot make an allocation fail under AddressSanitizer";

// Caps the address space at what is mapped now and `more` bytes besides.
inline bool capAddressSpace(std::uint64_t more) {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::uint64_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kib;
      break;
    }
  }
  struct rlimit limit;
  if (kib == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(kib * 1024 + more);
  return limit.rlim_max == RLIM_INFINITY || limit.rlim_cur <= limit.rlim_max ? ::setrlimit(RLIMIT_AS, &limit) == 0
                                                                             : false;
}

// Back to the hard limit, which a cap leaves as it was.
inline bool liftAddressSpaceCap() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace sonomark::test
