// The stream every TagHandle opens its file through. TagLib reads and writes
// it as if it were the file, but nothing reaches the disk until commit():
// writes collect in memory over the unchanged file. An edit that shifts a
// short tail (tags after the audio) becomes writes from the edit to the end;
// one that shifts more moves the whole file into a copy beside it. commit()
// then either overwrites in place, with the old bytes kept aside (and, for
// writes to several places or a moved tail, recorded in the side file) to
// put back on any failure, or swaps the copy in atomically. Either way the
// file on disk is the old one or the complete new one, never a mix.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <taglib/tiostream.h>

#include "file_system.h"
#include "overlay.h"
#include "undo_record.h"

namespace sonomark {

class SafeStream final : public TagLib::IOStream {
 public:
  // Opens `path` through `fs`. Null when it does not name a regular file that
  // can be opened at least for reading. `fs` must outlive the stream.
  static std::unique_ptr<SafeStream> open(FileSystem& fs, const PathString& path);
  ~SafeStream() override;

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

  // True when the file at the path is no longer the one this stream last
  // read or wrote (changed by someone else, replaced or gone).
  bool changedOnDisk();

  // Puts every pending change into the file. True on success; the stream
  // then reads the new file. False when any step failed: the file on disk is
  // as it was, and the stream's pending changes are dropped.
  bool commit();

  // True when the last successful commit moved bytes (a shift, a rewrite or
  // a change of length): the library's picture of the file's layout may no
  // longer be the file's.
  bool moved() const { return moved_; }

 private:
  SafeStream(FileSystem& fs, PathString path, std::unique_ptr<File> file);
  const PathString& target();

  File& base() { return temp_ ? *temp_ : *file_; }
  bool readAt(std::uint64_t offset, char* out, std::size_t n);
  bool readBase(std::uint64_t offset, char* out, std::size_t n);
  void writeAt(std::uint64_t offset, const char* data, std::size_t n);
  void rebuild(std::uint64_t start, std::uint64_t removed, const TagLib::ByteVector& added);
  bool rewriteIntoCopy(std::uint64_t start, std::uint64_t tailFrom, const TagLib::ByteVector& added);
  static bool shiftsInPlace(std::uint64_t tail, std::uint64_t length);
  void shiftInPlace(std::uint64_t start, std::uint64_t tailFrom, const TagLib::ByteVector& added);
  bool shiftInCopy(std::uint64_t start, std::uint64_t removed, const TagLib::ByteVector& added);
  bool writeOverlay(File& out);
  bool readUndo(UndoRecord& undo);
  bool commitInPlace();
  void rollback(const UndoRecord& undo);
  std::unique_ptr<File> createSideFile(PathString& sidePath);
  static void recoverLeftover(FileSystem& fs, const PathString& path);
  void discard();
  void remember();

  FileSystem& fs_;
  const PathString path_;       // as given; what name() reports
  PathString target_;           // the file a rewrite replaces (links followed); found on first need
  std::unique_ptr<File> file_;  // the file on disk
  std::unique_ptr<File> temp_;  // the rewritten file, during a shifting save
  PathString tempPath_;
  FileIdentity known_;  // file_'s state when last read or written

  // The file as TagLib sees it: the pending writes over `base()`.
  Overlay overlay_;
  std::int64_t position_ = 0;  // may lie before the start, as the library sets it
  bool failed_ = false;        // a step of the pending save could not be done
  bool shifted_ = false;       // the pending save moves a tail in place
  bool moved_ = false;         // see moved()

  // Small read cache over the base: TagLib reads in many small pieces.
  std::vector<char> cache_;
  std::uint64_t cacheOffset_ = 0;
};

}  // namespace sonomark
