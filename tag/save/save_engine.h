// SaveEngine: the bytes a file will hold once a save is put into it, and
// the putting. The library's writes are staged in memory over the unchanged
// file; commit() then writes them in place or swaps in a rewritten copy, so
// that a kill or a power loss at any moment leaves the old file or the new
// one once the next open has run. The states and what each step does are
// charted at the top of save_engine.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tag/fs/file_system.h"
#include "tag/save/overlay.h"
#include "tag/save/save_failure.h"
#include "tag/save/save_record.h"
#include "tag/save/side_file.h"

namespace sonomark {

class SaveEngine {
 public:
  // Finishes or undoes whatever a cut-off save left of `path`, then opens
  // it. Null when it does not name a regular file that can be opened at
  // least for reading. `fs` must outlive the engine.
  static std::unique_ptr<SaveEngine> open(FileSystem& fs, const PathString& path);
  ~SaveEngine();
  SaveEngine(const SaveEngine&) = delete;
  SaveEngine& operator=(const SaveEngine&) = delete;

  const PathString& path() const { return path_; }
  bool writable() const { return file_ && file_->writable(); }
  std::uint64_t length() const { return overlay_.length(); }

  // Reads the bytes as the pending save leaves them. False on a read error
  // (the save is then failed too).
  bool read(std::uint64_t offset, char* out, std::size_t n);
  // Pending changes. A step that cannot be made fails the save.
  void stage(std::uint64_t offset, const char* data, std::size_t n);
  void cut(std::uint64_t length);
  void extend(std::uint64_t length);
  // An edit that moves what follows it: `removed` bytes at `start` become
  // the `n` bytes of `added`.
  void shift(std::uint64_t start, std::uint64_t removed, const char* added, std::size_t n);
  void fail() {
    noteFailure(SaveFailure::LayoutNotWritable);
    failed_ = true;
  }
  bool failed() const { return failed_; }

  // Off, commit() skips the syncs that make a save survive a power loss.
  void setDurable(bool on) { durable_ = on; }

  // True when the file at the path is no longer the one last read or
  // written (changed by someone else, replaced or gone).
  bool changedOnDisk();
  // The file's identity as last read or written.
  const FileIdentity& identity() const { return known_; }

  // Puts the pending save into the file. True on success; the engine then
  // reads the new file. False when any step failed: the file is as it was
  // (or, if even undoing failed, its record is left for the next open), and
  // the pending save is dropped.
  bool commit();

  // True when the last successful commit moved bytes (a shift, a rewrite or
  // a change of length).
  bool moved() const { return moved_; }

  // Why the save failed: the first failing call's error, noted where it
  // failed (None when no call failed); taking it clears it for the next.
  SaveFailure takeFailure();
  // Why the file opened for reading only (None when it is writable).
  SaveFailure readOnlyReason() const { return readOnly_; }

 private:
  SaveEngine(FileSystem& fs, PathString path, PathString target, std::unique_ptr<File> file);

  File& base() { return copy_ ? copy_.file() : *file_; }
  bool readBase(std::uint64_t offset, char* out, std::size_t n);
  bool copyWithShift(std::uint64_t start, std::uint64_t tailFrom, const char* added, std::size_t n);
  bool shiftInCopy(std::uint64_t start, std::uint64_t removed, const char* added, std::size_t n);
  void shiftInPlace(std::uint64_t start, std::uint64_t tailFrom, const char* added, std::size_t n);
  bool writeOverlay(File& out);
  bool planInPlace(SaveRecord& plan);
  bool commitInPlace();
  bool writeDirect(const SaveRecord& plan);
  enum class Ordered { NotThisKind, Written, Failed };
  Ordered writeOrdered(const SaveRecord& plan);
  bool writeRecorded(const SaveRecord& plan);
  bool commitCopy();
  SideFile createSide(bool record = false);
  void discard();
  void remember();
  // Notes the error of the call that just failed, unless one is noted
  // already (what follows a failure is undoing it); gives false.
  bool noteFailure(bool inFolder = false);
  bool noteFailure(SaveFailure why);

  FileSystem& fs_;
  const PathString path_;    // as given
  const PathString target_;  // the file it names, links followed: where side files go
  std::unique_ptr<File> file_;
  SideFile copy_;  // the rewritten file, once an edit moved a long tail
  FileIdentity known_;
  Overlay overlay_;  // the pending save over base()
  bool failed_ = false;
  bool shifted_ = false;  // the pending save moves a tail in place
  bool moved_ = false;
  bool durable_ = true;
  SaveFailure failure_ = SaveFailure::None;
  SaveFailure readOnly_ = SaveFailure::None;

  // Small read cache over the base: the library reads in many small pieces.
  std::unique_ptr<char[]> cache_;  // kCacheSize bytes once first used
  std::size_t cacheLength_ = 0;    // of them valid, from cacheOffset_
  std::uint64_t cacheOffset_ = 0;
};

}  // namespace sonomark
