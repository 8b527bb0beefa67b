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
  // `engine` must outlive the stream.
  explicit SafeStream(SaveEngine& engine) : engine_(&engine) {}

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
  SaveEngine* engine_;
  std::int64_t position_ = 0;  // may lie before the start, as the library sets it
};

}  // namespace sonomark
