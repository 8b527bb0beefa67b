// SaveEngine: the bytes a file will hold once a save is put into it, and
// the putting. The library's writes are staged in memory over the unchanged
// file; commit() then writes them in place or swaps in a rewritten copy, so
// that a kill or a power loss at any moment leaves the old file or the new
// one once the next open has run. The rules a user sees are told in
// docs/sonomark.md ("Saving safely"); this is how the code keeps them.
//
// In memory, one engine per open file, in one of these states (State):
//
//   CLEAN    nothing pending: the overlay is the file.
//   STAGED   the library's writes are pending in the overlay over the file.
//   SHIFTED  as STAGED, and one of them moved a short tail in place: the
//            commit always keeps a record, since the moved bytes are several
//            places of the file at once.
//   COPIED   an edit moved a long tail: the file with that edit is in the
//            side file (`copy_`), and pending writes lie over the copy.
//   FAILED   a step could not be made; the save is lost.
//   NO_FILE  a rewrite's rename failed and the file could not be opened
//            again: nothing can be read or saved; the handle opens anew.
//
//   CLEAN, STAGED    -> STAGED    stage(), cut(), extend()
//   SHIFTED          -> SHIFTED   stage(), cut(), extend()
//   CLEAN, STAGED,   -> SHIFTED   shift() of a tail of at most 1 MiB and an
//   SHIFTED                       eighth of the file (shiftInPlace()); or of
//                                 a tail up to 32 MiB when no copy can be
//                                 made beside the file (its folder is closed
//                                 to us: the record goes elsewhere)
//   CLEAN, STAGED,   -> COPIED    shift() of a longer tail (copyWithShift())
//   SHIFTED
//   COPIED           -> COPIED    stage(), cut(), extend() over the copy;
//                                 shift() inside it (shiftInCopy())
//   any but NO_FILE  -> FAILED    fail(): a read, a staged write past the
//                                 end, or a step of shift() failed
//   (open)           -> CLEAN     open(): a side file another box's cut-off
//                                 save left, or its record elsewhere, is
//                                 dealt with (recover()). Every set opens an
//                                 engine of its own, so no save makes its
//                                 side file before that is done
//   STAGED           -> CLEAN     commit(): commitInPlace(), by one of
//                                   writeDirect    one place (or, durable, one
//                                                  place within one 512-byte
//                                                  sector), then the file synced
//                                   writeOrdered   not durable, an MP3's ID3v1
//                                                  with its ID3v2: old ID3v1
//                                                  cut first, new one last
//                                   writeRecorded  anything else: the record
//                                                  first, then the writes; a
//                                                  folder closed to us takes
//                                                  the record in the user's
//                                                  state folder instead
//                                                  (createSide(true))
//   SHIFTED          -> CLEAN     commit(): writeRecorded
//   STAGED, SHIFTED  -> COPIED    commit(), the record larger than the next
//                    -> CLEAN     open reads: the whole file copied
//                                 (copyWithShift()), then commitCopy()
//   COPIED           -> CLEAN     commit(): commitCopy(), the copy synced and
//                                 renamed over the file, our own handle closed
//   STAGED, SHIFTED  -> CLEAN     commit() fails, a write having failed: the
//                                 old bytes written back; if that fails too,
//                                 a record turned back is left for the next
//                                 open (keepUndo() after writeDirect and
//                                 writeOrdered; writeRecorded keeps its own)
//   COPIED           -> CLEAN     commit() fails before the rename, or the
//                                 rename fails with the file still there:
//                                 the copy removed
//   COPIED           -> NO_FILE   commitCopy()'s rename fails and the file
//                                 cannot be opened again; the copy is kept
//                                 when the name is missing (it is then the
//                                 only complete file)
//   FAILED           -> CLEAN     commit() fails: discard()
//   any but NO_FILE  -> CLEAN     discard(): pending changes and the copy dropped
//
// Every failing step notes why (noteFailure(): the failing file call's
// error, the first one winning, since what follows a failure is undoing it);
// takeFailure() hands it to the handle.
//
// On disk, between two opens (S the side file, A the aside name of a swap
// that could not be made in one step, R a record kept in the user's state
// folder; all named in file_names.h), and what the next open does with each
// (recover(), in recovery.cpp):
//
//   nothing beside the file   the old file or the new one. Nothing to do.
//   S locked                  a save is running. Left alone.
//   S that cannot be read     it may be a record. Kept; the next open tries
//   (its start or its size)   again.
//   S a copy (partial or      the file is the old one (a copy is renamed in
//   complete), the file there only once synced). S removed.
//   S a copy, no file, no A   the file went while a rewrite ran, or its
//                             rename failed with the name missing. S is
//                             left (never removed while the name is missing:
//                             it may be the only complete file).
//   A, and the file           the swap finished. A removed.
//   A, S a copy, no file      cut off between the swap's renames; S is the
//                             complete new file. Renamed in, A removed.
//   A alone, no file          A is the old file. Renamed back.
//   S a partial record        torn in its own write (checksum), or cut off
//                             before it was whole: the file was not touched
//                             yet. S removed.
//   S a record, forward       cut off during or after the writes (durable:
//                             the record and its folder were synced before
//                             the first write, the file before S goes). The
//                             new bytes are written again, the length set,
//                             the file synced, then S removed: a save that
//                             returned success is never undone.
//   S a record, back          the save failed and so did its own undo. The
//                             old bytes are written again, the file synced,
//                             then S removed.
//   R                         as S a record, the file's folder having been
//                             closed to the save; R that holds no record is
//                             removed.
//   S a record the file no    another program changed the file since. The
//   longer matches            file is left as it is. S removed.
//   S a record that cannot    the file is read-only now, missing, a write or
//   be read or applied        its sync fails, or the record is larger than
//                             an open reads. S kept; the next open tries
//                             again.
//   nothing beside, the file  a write, its undo and the record of the undo
//   torn at one place         all failed (a failing disk). The set failed;
//                             nothing can be done.
//
// A power loss during recovery leaves one of these states again: recovery
// syncs the file before it removes S, and writes only what S says.
//
// A set that is not durable skips the syncs: a kill still leaves the old or
// the new file once the next open has run; a power loss may leave a torn one.
// Rewrites always sync the copy before it replaces the file, or a power loss
// could leave an empty file at the name.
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
  enum class State { Clean, Staged, Shifted, Copied, Failed, NoFile };

  // Finishes or undoes whatever a cut-off save left of `path`, then opens
  // it. Null when it does not name a regular file that can be opened at
  // least for reading. `fs` must outlive the engine.
  static std::unique_ptr<SaveEngine> open(FileSystem& fs, const PathString& path);
  ~SaveEngine();
  SaveEngine(const SaveEngine&) = delete;
  SaveEngine& operator=(const SaveEngine&) = delete;

  State state() const { return state_; }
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
  // The save is lost: commit() will drop it.
  void fail();
  bool failed() const { return state_ == State::Failed || state_ == State::NoFile; }

  // Off, commit() skips the syncs that make a save survive a power loss.
  void setDurable(bool on) { durable_ = on; }

  // The file's identity as last read or written.
  const FileIdentity& identity() const { return known_; }

  // Puts the pending save into the file. True on success; the engine then
  // reads the new file. False when any step failed: the file is as it was
  // (or, if even undoing failed, a record is left for the next open), and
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

  // Debug builds: the invariants of the current state hold.
  void assertState() const;
  File& base() { return copy_ ? copy_.file() : *file_; }
  bool readBase(std::uint64_t offset, char* out, std::size_t n);
  bool copyWithShift(std::uint64_t start, std::uint64_t tailFrom, const char* added, std::size_t n);
  bool shiftInCopy(std::uint64_t start, std::uint64_t removed, const char* added, std::size_t n);
  bool shiftInPlace(std::uint64_t start, std::uint64_t tailFrom, const char* added, std::size_t n);
  bool writeOverlay(File& out);
  bool planInPlace(SaveRecord& plan);
  bool commitInPlace();
  bool writeDirect(const SaveRecord& plan);
  enum class Ordered { NotThisKind, Written, Failed };
  Ordered writeOrdered(const SaveRecord& plan);
  bool writeRecorded(const SaveRecord& plan);
  void keepUndo(const SaveRecord& plan);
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
  State state_ = State::Clean;
  std::unique_ptr<File> file_;  // null only in NO_FILE
  SideFile copy_;               // the rewritten file, in COPIED
  FileIdentity known_;
  Overlay overlay_;  // the pending save over base()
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
