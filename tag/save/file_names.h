// Every name a save leaves beside an audio file, built in this one place:
// the side file (a rewritten copy or the record of an in-place write) and
// the aside name of a swap that could not be made in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "tag/fs/file_system.h"

namespace sonomark {

// ".NAME.sonomark" beside `target`. A name too long to take the suffix is
// cut and ends in a hash of the whole name, so two files never share one.
PathString sideFileName(const PathString& target);
// Where a replace() that cannot swap in one step moves the old file for a
// moment: the side file's name with ".old".
PathString asideFileName(const PathString& target);
// The same for a UTF-8 name of either platform's form, for callers that look
// names up before they have a native path.
std::string asideFileNameUtf8(const std::string& name);

// 64-bit FNV-1a over `n` code units (bytes, or UTF-16 units), continuing
// from `h`: what a cut name ends in, so names that share a long start still
// differ. Not for anything an attacker chooses.
inline constexpr std::uint64_t kFnv1aStart = 14695981039346656037ull;
template <class Unit>
constexpr std::uint64_t fnv1a(const Unit* units, std::size_t n, std::uint64_t h = kFnv1aStart) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace sonomark
