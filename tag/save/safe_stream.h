// The stream every TagHandle opens its file through: TagLib's view of a
// SaveEngine. The library reads and writes it as if it were the file; its
// writes are staged by the engine, and nothing reaches the disk until
// commit().
#pragma once

#include <cstdint>
#include <memory>

#include <taglib/tiostream.h>

#include "tag/fs/file_system.h"
#include "tag/save/save_engine.h"

namespace sonomark {

class SafeStream final : public TagLib::IOStream {
 public:
  // Opens `path` through `fs`. Null when it does not name a regular file that
  // can be opened at least for reading. `fs` must outlive the stream.
  static std::unique_ptr<SafeStream> open(FileSystem& fs, const PathString& path);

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

  // See SaveEngine.
  bool changedOnDisk() { return engine_->changedOnDisk(); }
  const FileIdentity& identity() const { return engine_->identity(); }
  bool commit() { return engine_->commit(); }
  bool moved() const { return engine_->moved(); }
  void setDurable(bool on) { engine_->setDurable(on); }
  SaveFailure takeFailure() { return engine_->takeFailure(); }
  SaveFailure readOnlyReason() const { return engine_->readOnlyReason(); }

 private:
  explicit SafeStream(std::unique_ptr<SaveEngine> engine) : engine_(std::move(engine)) {}

  std::unique_ptr<SaveEngine> engine_;
  std::int64_t position_ = 0;  // may lie before the start, as the library sets it
};

}  // namespace sonomark
