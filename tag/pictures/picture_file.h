// Image files in and out of the tag layer: reading an image to embed, and
// writing a picture's bytes to a file of its own, whole or not at all.
#pragma once

#include <cstdint>

#include <taglib/tbytevector.h>

#include "tag/fs/file_system.h"

namespace sonomark {

enum class FileResult {
  Ok,
  Unreadable,   // not found, not a regular file, or a read failed
  TooLarge,     // larger than the limit given
  IsFolder,     // the name to write is a folder
  WriteFailed,  // the name cannot be written (a file without write permission, a failed write or rename)
};

// Reads the whole regular file `path` through `fs` into `out`: TooLarge,
// before anything is read, when it holds more than `largest` bytes.
FileResult readWholeFile(FileSystem& fs, const PathString& path, std::uint64_t largest, TagLib::ByteVector& out);

// Writes `data` to `path`, a new file or in place of a file there: the bytes
// go to a file beside it first (sideFileName() and ".new"), synced when
// `durable`, then renamed over the name, so a failure or a kill at any point
// leaves the name's old file whole or none there. A file already there keeps
// its mode; one it may not write is left alone. The rename and the
// folder's sync go through `fs`.
FileResult writeFileReplacing(FileSystem& fs, const PathString& path, const TagLib::ByteVector& data, bool durable);

}  // namespace sonomark
