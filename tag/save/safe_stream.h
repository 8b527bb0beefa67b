// The stream every TagHandle opens its file through: TagLib's view of a
// SaveEngine, which the handle owns and commits. The library reads and
// writes the stream as if it were the file; its writes are staged by the
// engine, and nothing reaches the disk until the engine's commit().
#pragma once

#include <cstdint>

#include <taglib/tiostream.h>

#include "tag/save/save_engine.h"

namespace sonomark {

class SafeStream final : public TagLib::IOStream {
 public:
  // `engine` must outlive the stream, or be let go first (attach()).
  explicit SafeStream(SaveEngine& engine) : engine_(&engine) {}

  // The stream over another engine of the same file, or over none (null):
  // a parse kept between calls holds no file. With none, reads give
  // nothing and writes fail; the library is not called then.
  void attach(SaveEngine* engine) {
    engine_ = engine;
    position_ = 0;
  }

  // The bytes handed to the library since the last call: what a parse can
  // hold at most, besides its own objects.
  std::uint64_t takeBytesRead() {
    const std::uint64_t n = bytesRead_;
    bytesRead_ = 0;
    return n;
  }

  SafeStream(const SafeStream&) = delete;
  SafeStream& operator=(const SafeStream&) = delete;

  TagLib::FileName name() const override;
  TagLib::ByteVector readBlock(size_t length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, TagLib::offset_t start = 0, size_t replace = 0) override;
  void removeBlock(TagLib::offset_t start = 0, size_t length = 0) override;
  bool readOnly() const override;
  bool isOpen() const override;
  void seek(TagLib::offset_t offset, Position p = Beginning) override;
  TagLib::offset_t tell() const override;
  TagLib::offset_t length() override;
  void truncate(TagLib::offset_t length) override;

 private:
  SaveEngine* engine_;         // null: no file (attach())
  std::int64_t position_ = 0;  // may lie before the start, as the library sets it
  std::uint64_t bytesRead_ = 0;
};

}  // namespace sonomark
