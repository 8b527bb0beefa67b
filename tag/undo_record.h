// UndoRecord: what an in-place save overwrites, kept in the file's side file
// while the save writes, so that a save killed between two writes can be
// undone by the next open. Encoding and checking only; no files.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sonomark {

struct UndoRecord {
  struct Region {
    std::uint64_t offset = 0;
    std::vector<char> before, after;  // the same size
  };
  std::uint64_t oldLength = 0;  // the file's length before the save
  std::uint64_t newLength = 0;  // and after it
  std::vector<Region> regions;

  std::vector<char> encode() const;
  // False unless `bytes` is a whole record (a save killed while writing the
  // record itself leaves a partial one, and had not touched the file yet).
  bool decode(const std::vector<char>& bytes);
  // True when `bytes` starts like a record: a side file that does not is a
  // rewritten copy.
  static bool looksLikeOne(const std::vector<char>& head);

  // True when the file, read through `read` (offset, out, n; false on
  // failure) and of `length` bytes, holds in every region only bytes the
  // save wrote or bytes it found: the state a killed save leaves. Anything
  // else means the file changed since, and the record must not be applied.
  bool matches(std::uint64_t length, const std::function<bool(std::uint64_t, char*, std::size_t)>& read) const;
};

}  // namespace sonomark
