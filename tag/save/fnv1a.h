// FNV-1a, 64 bits: the one hash of the tag layer and its tests. Stable on
// every platform and in every version, since side files' names hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sonomark {

constexpr std::uint64_t kFnv1aStart = 14695981039346656037ull;

// Each unit is one step, taken whole: a UTF-16 unit is not split into two
// bytes. `h` carries on from an earlier call.
template <typename Unit>
constexpr std::uint64_t fnv1a(const Unit* units, std::size_t n, std::uint64_t h = kFnv1aStart) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace sonomark
