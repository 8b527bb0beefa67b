// Why a save failed, in the terms a user acts on: what "error saving file"
// ends with (the words are the host's).
#pragma once

#include <cstdint>

#include "tag/fs/file_system.h"

namespace sonomark {

enum class SaveFailure : std::uint8_t {
  None,
  ReadOnlyFile,       // the file is marked read-only
  NoPermission,       // the user may not write the file
  FolderNotWritable,  // the save needed a file beside the audio, or a rename, where the user may not write
  ReadOnlyDisk,       // the file system is read-only
  DiskFull,           // no room on the device, or the quota is used up
  FileTooLarge,       // past the file system's largest file or the process's file-size limit
  InUse,              // another program holds the file locked
  ChangedOnDisk,      // another program changed, replaced or removed the file since it was read
  SaveRunning,        // another save of the same file is running
  TooLargeForFormat,  // a value, or the file, larger than the format can state
  LayoutNotWritable,  // the tag library cannot write this file's layout safely (its save would not read back)
  OutOfMemory,
  IoError,  // the device failed a read or a write, or the system gave no reason
};

// A file call's error as a save's failure; `inFolder` for a call that makes,
// renames or syncs a name in the file's folder, where a refusal is the
// folder's.
inline SaveFailure saveFailureOf(FileError error, bool inFolder) {
  switch (error) {
    case FileError::ReadOnlyFile:
      return SaveFailure::ReadOnlyFile;
    case FileError::Denied:
      return inFolder ? SaveFailure::FolderNotWritable : SaveFailure::NoPermission;
    case FileError::ReadOnlyDisk:
      return SaveFailure::ReadOnlyDisk;
    case FileError::DiskFull:
      return SaveFailure::DiskFull;
    case FileError::TooLarge:
      return SaveFailure::FileTooLarge;
    case FileError::InUse:
      return SaveFailure::InUse;
    case FileError::Exists:
      return SaveFailure::SaveRunning;
    case FileError::Gone:
      return SaveFailure::ChangedOnDisk;
    case FileError::NoMemory:
      return SaveFailure::OutOfMemory;
    default:
      return SaveFailure::IoError;
  }
}

}  // namespace sonomark
