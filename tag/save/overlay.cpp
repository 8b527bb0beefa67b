/*
 * Keeps pending writes as sorted runs of bytes over a base that is never changed here. Staging
 * merges a write with each run it meets, so a read can lay the runs over the base in a single
 * pass. The logical length is tracked apart from the base's, and cutting or extending keeps runs
 * and length in step.
 */
#include "tag/save/overlay.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sonomark {

void Overlay::reset(std::uint64_t baseLength) {
  baseLength_ = baseLength;
  length_ = baseLength;
  extents_.clear();
}

bool Overlay::stage(std::uint64_t offset, const char* data, std::size_t n) {
  if (offset > length_) return false;
  if (n == 0) return true;
  std::uint64_t start = offset;
  std::uint64_t end = offset + n;
  // Every extent the write overlaps or touches joins it.
  auto first = extents_.upper_bound(offset);
  // The run before may reach the write: one at 10 with 4 bytes ends at 14, so a write at 14 joins
  // it.
  if (first != extents_.begin() && std::prev(first)->first + std::prev(first)->second.size() >= offset) --first;
  auto last = first;
  while (last != extents_.end() && last->first <= end) {
    start = std::min(start, last->first);
    end = std::max(end, last->first + last->second.size());
    ++last;
  }
  // The run's start stays put, so its old bytes need no move: 8 bytes at 100 and 4 written at 106
  // give 10 bytes, the new ones from index 6.
  if (first != last && std::next(first) == last && first->first <= offset) {
    // The common run of writes, each extending or overwriting one pending
    // write: grow it in place rather than copy it every time.
    std::vector<char>& bytes = first->second;
    bytes.resize(static_cast<std::size_t>(end - start));
    std::memcpy(bytes.data() + (offset - start), data, n);
  } else {
    std::vector<char> merged(static_cast<std::size_t>(end - start));
    for (auto it = first; it != last; ++it) {
      std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
    }
    // Copied after the old runs, so the new bytes win where they overlap.
    std::memcpy(merged.data() + (offset - start), data, n);
    extents_.erase(first, last);
    extents_.emplace(start, std::move(merged));
  }
  length_ = std::max(length_, offset + n);
  return true;
}

void Overlay::cut(std::uint64_t length) {
  if (length >= length_) return;
  // A run starting exactly at `length` goes too, so the trim below never leaves an empty one.
  extents_.erase(extents_.lower_bound(length), extents_.end());
  if (!extents_.empty()) {
    auto& lastExtent = *extents_.rbegin();
    if (lastExtent.first + lastExtent.second.size() > length) {
      lastExtent.second.resize(static_cast<std::size_t>(length - lastExtent.first));
    }
  }
  length_ = length;
}

void Overlay::extend(std::uint64_t length) {
  if (length <= length_) return;
  // Base bytes past a cut would show through again: cover them with zeros.
  // Past the base there is nothing to cover; reads give zeros there.
  if (length_ < baseLength_) {
    // With a base of 100 cut to 60, extending to 120 stages zeros for 60 to 100 only.
    const std::vector<char> zeros(static_cast<std::size_t>(std::min(length, baseLength_) - length_), '\0');
    stage(length_, zeros.data(), zeros.size());
  }
  length_ = length;
}

bool Overlay::read(std::uint64_t offset, char* out, std::size_t n, const ReadBase& base) const {
  const std::uint64_t end = offset + n;
  // With a base of 100 and a length of 120, reading 90 to 110 takes 10 bytes from the base and
  // zeros the other 10.
  const std::uint64_t fromBase = std::min(end, std::min(baseLength_, length_));
  if (offset < fromBase && !base(offset, out, static_cast<std::size_t>(fromBase - offset))) return false;
  if (fromBase < end) {
    const std::uint64_t zeroFrom = std::max(offset, fromBase);
    std::memset(out + (zeroFrom - offset), 0, static_cast<std::size_t>(end - zeroFrom));
  }
  // The run before `offset` may reach into the range; if it ends short of it, the `from < to` test
  // skips it.
  auto it = extents_.upper_bound(offset);
  if (it != extents_.begin()) --it;
  for (; it != extents_.end() && it->first < end; ++it) {
    const std::uint64_t from = std::max(offset, it->first);
    const std::uint64_t to = std::min(end, it->first + it->second.size());
    if (from < to) {
      std::memcpy(out + (from - offset), it->second.data() + (from - it->first), static_cast<std::size_t>(to - from));
    }
  }
  return true;
}

}  // namespace sonomark
