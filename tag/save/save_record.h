// SaveRecord: the old and the new bytes of every place an in-place save
// writes, kept in the file's side file while it writes, so that the next
// open can finish a save cut off by a kill or a power loss (or undo one that
// failed). Encoding and checking only; no files.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sonomark {

struct SaveRecord {
  // Which way the next open takes a file it finds mid-save.
  enum class Direction : char {
    Forward = 'F',  // finish the save: the record was whole before the first write
    Back = 'B',     // undo it: the save failed and its own rollback did not finish
  };
  // One place: `before` the file's bytes there (those within the old
  // length), `after` the save's (those within the new length). Either may be
  // shorter than the other where the save changed the file's length.
  struct Region {
    std::uint64_t offset = 0;
    std::vector<char> before, after;
  };

  Direction direction = Direction::Forward;
  std::uint64_t oldLength = 0;
  std::uint64_t newLength = 0;
  std::vector<Region> regions;

  // Magic, direction, then the body and its checksum: a record torn in its
  // own write (a power loss can keep its length and lose its bytes) does not
  // decode.
  std::vector<char> encode() const;
  bool decode(const std::vector<char>& bytes);
  // Where the direction byte lies in an encoded record: turning a record
  // back is a one-byte write.
  static constexpr std::uint64_t kDirectionAt = 16;
  // True when `head` starts like a record: a side file that does not is a
  // rewritten copy.
  static bool looksLikeOne(const std::vector<char>& head);

  // True when the file, of `length` bytes and read through `read` (offset,
  // out, n; false on failure), holds in every region only bytes the save
  // found or wrote (or zeros where it grew the file: a length can reach the
  // disk before the bytes do): the states a cut-off save leaves. Anything
  // else means another program changed the file since, and the record must
  // not be applied.
  bool matches(std::uint64_t length, const std::function<bool(std::uint64_t, char*, std::size_t)>& read) const;
};

}  // namespace sonomark
