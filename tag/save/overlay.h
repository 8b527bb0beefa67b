// Overlay: the bytes a file will hold once pending writes are put into it.
// A base of `baseLength` unchanged bytes, cut or extended to `length`, with
// extents written over it. It knows nothing of files or the tag library: the
// caller reads the base for it and writes the extents out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace sonomark {

class Overlay {
 public:
  // Reads `n` bytes of the base at `offset` into `out`; false on failure.
  using ReadBase = std::function<bool(std::uint64_t offset, char* out, std::size_t n)>;
  // Non-overlapping, non-touching runs of pending bytes, by offset.
  using Extents = std::map<std::uint64_t, std::vector<char>>;

  // Drops every pending change; the base is now `baseLength` bytes.
  void reset(std::uint64_t baseLength);

  std::uint64_t length() const { return length_; }
  std::uint64_t baseLength() const { return baseLength_; }
  const Extents& extents() const { return extents_; }
  // True when the logical bytes may differ from the base's.
  bool changed() const { return !extents_.empty() || length_ != baseLength_; }

  // Stages `n` bytes at `offset`, growing the length past its end if need be.
  // False, with nothing changed, when `offset` lies past the end: no format
  // writes leaving a gap, and a malformed file can make the library try.
  bool stage(std::uint64_t offset, const char* data, std::size_t n);
  // Shortens to `length` (no effect when not shorter).
  void cut(std::uint64_t length);
  // Lengthens to `length` with zeros, as a real file reads past a cut
  // (no effect when not longer).
  void extend(std::uint64_t length);

  // Reads [offset, offset + n) of the logical bytes into `out`; the caller
  // keeps the range within length(). False when the base cannot be read.
  bool read(std::uint64_t offset, char* out, std::size_t n, const ReadBase& base) const;

 private:
  std::uint64_t baseLength_ = 0;
  std::uint64_t length_ = 0;
  Extents extents_;
};

}  // namespace sonomark
