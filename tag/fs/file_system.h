// The file operations the tag layer needs, behind an interface so that tests
// can fail any one of them. The native implementation lives in one file per
// platform (file_system_posix.cpp, file_system_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sonomark {

// Native path text: UTF-8 bytes on POSIX, UTF-16 on Windows.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
using PathString = std::basic_string<PathChar>;

// What tells one state of a file from another: which file it is, its size and
// when it was last written.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds (POSIX) or 100 ns ticks (Windows)

  bool operator==(const FileIdentity& o) const {
    return device == o.device && index == o.index && size == o.size && modified == o.modified;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// Why the last file call that failed on this thread failed, as far as the
// system tells (the native file systems note it at each failing call; a
// save's console line names it). None when nothing was noted.
enum class FileError : std::uint8_t {
  None,
  ReadOnlyFile,  // the file itself is marked read-only (no write bit, the read-only attribute)
  Denied,        // no permission: the file's owner or rights, or its folder's
  ReadOnlyDisk,  // the file system is mounted read-only, or the medium write-protected
  DiskFull,      // no room on the device, or the user's quota is used up
  TooLarge,      // past the file system's largest file or the process's file-size limit
  InUse,         // another program holds the file locked or open without sharing
  Exists,        // a name to be created is taken (a side file of a running save)
  Gone,          // the file or its folder is no longer there
  NoMemory,
  Io,  // a read or write the device failed, or anything else
};
FileError lastFileError();
void noteFileError(FileError error);
// The noted error, and None noted in its place.
FileError takeFileError();

// One open file. Every call reports failure by value; none throws.
class File {
 public:
  virtual ~File() = default;

  // Reads up to `n` bytes at `offset` into `buf`. Returns the count read (less
  // than `n` only at the end of the file), or -1 on error.
  virtual std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) = 0;
  // Writes all `n` bytes at `offset`. False on any failure, short writes included.
  virtual bool write(std::uint64_t offset, const void* buf, std::size_t n) = 0;
  virtual bool size(std::uint64_t& out) = 0;
  virtual bool truncate(std::uint64_t length) = 0;
  // Makes sure the file can grow to `length` bytes: room on the device and
  // within the process's file-size limit. False when it cannot; the file's
  // length is unchanged either way.
  virtual bool reserve(std::uint64_t length) = 0;
  // Pushes written data to the device.
  virtual bool sync() = 0;
  virtual bool identity(FileIdentity& out) = 0;
  // True when the file was opened for writing.
  virtual bool writable() const = 0;
};

// Where a side file goes: beside its file, or away from the file's folder
// (when that folder takes no file, a record goes to the user's own).
enum class SidePlace : std::uint8_t { Beside, Elsewhere };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path` if it names a regular file: for reading and writing when
  // allowed, else for reading only. Never blocks (a FIFO is refused, not
  // waited on). Null on any failure.
  virtual std::unique_ptr<File> open(const PathString& path) = 0;
  // The identity of whatever `path` names now. False if it cannot be read.
  virtual bool identity(const PathString& path, FileIdentity& out) = 0;
  // The folder entry that writes to `path` really change: a name that is a
  // symbolic link followed to its file. `path` itself when it is no link,
  // or cannot be resolved.
  virtual PathString resolve(const PathString& path) = 0;
  // Creates `side`, the side file of `target`: the one file beside it that a
  // save uses for a rewritten copy or for the record of an in-place write.
  // The caller names it, in any form the other calls take. Empty, with target's
  // permissions, and locked for as long as the returned File is open, so
  // other processes can tell a save in progress from one that was killed.
  // Null on failure, and when a file is there already (see openSide()).
  // Elsewhere, `side` is away from target's folder: its folders are made as
  // needed, and it stays the user's own, readable by the user alone.
  virtual std::unique_ptr<File> createSide(const PathString& target, const PathString& side, SidePlace place) = 0;
  // Opens, locked, for reading and writing, the side file `side` that a
  // killed save left behind. Null when there is none, or when a save in
  // progress holds it.
  virtual std::unique_ptr<File> openSide(const PathString& side) = 0;
  // Puts `from` in place of `to` in one step: readers see the old file or
  // the new one, never a mix. Where the system cannot do that while `to` is
  // open elsewhere, the old file is first moved to `aside`, the name the
  // caller keeps for it; the next open finishes or undoes what a kill left
  // of that.
  virtual bool replace(const PathString& from, const PathString& to, const PathString& aside) = 0;
  // Makes the folder holding `path` durable: names created, renamed or
  // removed in it survive a power loss. True where the system has no such
  // step.
  virtual bool syncFolder(const PathString& path) = 0;
  virtual bool remove(const PathString& path) = 0;

  // The real file system of this platform.
  static FileSystem& platform();
  // What a TagHandle opens files through unless told otherwise: platform(),
  // defined apart (file_system_native.cpp) so that a test build of the
  // plug-in can link a file system that fails on purpose instead.
  static FileSystem& native();
};

}  // namespace sonomark
