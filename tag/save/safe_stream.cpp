// SafeStream: the library's stream calls, with the positions and sizes it
// asks for checked, turned into the engine's reads and staged changes.
#include "tag/save/safe_stream.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace sonomark {

namespace {
#ifdef _WIN32
constexpr const wchar_t* kNoName = L"";
#else
constexpr const char* kNoName = "";
#endif
}  // namespace

TagLib::FileName SafeStream::name() const { return engine_ ? engine_->path().c_str() : kNoName; }

bool SafeStream::readOnly() const { return !engine_ || !engine_->writable(); }

bool SafeStream::isOpen() const { return engine_ != nullptr; }

TagLib::offset_t SafeStream::tell() const { return static_cast<TagLib::offset_t>(position_); }

TagLib::offset_t SafeStream::length() { return engine_ ? static_cast<TagLib::offset_t>(engine_->length()) : 0; }

void SafeStream::seek(TagLib::offset_t offset, Position p) {
  std::int64_t from = 0;
  if (p == Current) from = position_;
  if (p == End) from = static_cast<std::int64_t>(length());
  // As in the library's own in-memory stream, a position before the start
  // is taken (reads there give nothing, writes fail the save): keeping the
  // old one instead made the library find an ID3v1 tag three bytes into a
  // file too short for one, and write over its start. Past what 63 bits
  // hold is not taken.
  if (offset < 0 ? from < INT64_MIN - offset : offset > INT64_MAX - from) return;
  position_ = from + offset;
}

TagLib::ByteVector SafeStream::readBlock(size_t length) {
  // After a failure the save is lost anyway: reading nothing more ends
  // whatever loop the library is in sooner.
  if (!engine_) return TagLib::ByteVector();
  const std::uint64_t end = engine_->length();
  if (engine_->failed() || position_ < 0 || static_cast<std::uint64_t>(position_) >= end || length == 0) {
    return TagLib::ByteVector();
  }
  const auto at = static_cast<std::uint64_t>(position_);
  // A ByteVector counts its size in unsigned int.
  const std::uint64_t most = std::min<std::uint64_t>(end - at, UINT_MAX);
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, most));
  TagLib::ByteVector out(static_cast<unsigned int>(n), '\0');
  // The library takes an empty read for the end of the file and would save
  // on from there: a failed read fails the save instead.
  if (!engine_->read(at, out.data(), n)) return TagLib::ByteVector();
  position_ += static_cast<std::int64_t>(n);
  bytesRead_ += n;
  return out;
}

void SafeStream::writeBlock(const TagLib::ByteVector& data) {
  if (readOnly() || data.isEmpty()) return;
  if (position_ < 0) return engine_->fail();
  engine_->stage(static_cast<std::uint64_t>(position_), data.data(), data.size());
  position_ += static_cast<std::int64_t>(data.size());
}

void SafeStream::insert(const TagLib::ByteVector& data, TagLib::offset_t start, size_t replace) {
  if (readOnly()) return;
  if (start < 0) return engine_->fail();
  const auto at = static_cast<std::uint64_t>(start);
  // Equal sizes, or an edit that runs to the end of the file, shift nothing:
  // they stay overwrites, which commit() can do in place.
  // A malformed file can ask to replace up to 2^64 bytes: compared so that
  // no sum wraps.
  const std::uint64_t end = engine_->length();
  const bool toEnd = at >= end || replace >= end - at;
  if (data.size() == replace || toEnd) {
    if (toEnd) engine_->cut(std::min(at, end));
    engine_->stage(at, data.data(), data.size());
  } else {
    engine_->shift(at, replace, data.data(), data.size());
  }
  position_ = static_cast<std::int64_t>(at + data.size());
}

void SafeStream::removeBlock(TagLib::offset_t start, size_t length) {
  if (readOnly() || length == 0 || start < 0) return;
  const auto at = static_cast<std::uint64_t>(start);
  if (at >= engine_->length()) return;
  if (length >= engine_->length() - at) return engine_->cut(at);
  engine_->shift(at, length, nullptr, 0);
}

void SafeStream::truncate(TagLib::offset_t length) {
  if (readOnly() || length < 0 || engine_->failed()) return;
  const auto to = static_cast<std::uint64_t>(length);
  engine_->cut(to);
  engine_->extend(to);
}

}  // namespace sonomark
