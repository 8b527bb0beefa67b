// Recovery: what an open does with whatever a cut-off save left beside a
// file (the side file, the aside name of a swap), before the file is read;
// and the steps that put a record's bytes into a file, which a save makes
// too. The on-disk states and what is done with each are charted at the top
// of save_engine.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tag/fs/file_system.h"
#include "tag/save/save_record.h"

namespace sonomark {

// The largest record the next open reads. A save whose record would be
// larger is made as a rewrite instead, so none is ever written that
// recovery could not read.
inline constexpr std::uint64_t kMostRecord = 64 * 1024 * 1024;

bool readExactly(File& f, std::uint64_t offset, char* out, std::size_t n);
// Cuts or grows `f` to `length` bytes; nothing when it is that long already.
bool setLength(File& f, std::uint64_t length);
// The save's bytes into `f`: every region's new bytes, then the new length
// (skipped with `lengthKnown` when the save keeps the length). `f` holds
// `r.oldLength` bytes, or (at the next open) anything between the two
// lengths.
bool applyForward(File& f, const SaveRecord& r, bool lengthKnown = false);
// The file's old bytes back into `f`, and its old length.
bool applyBack(File& f, const SaveRecord& r);

// Finishes or undoes what a cut-off save left of the file `path` names,
// `target` (links followed; side files go beside it), and clears a side file
// beside the link's own name and a record kept elsewhere too.
void recover(FileSystem& fs, const PathString& path, const PathString& target);
// The side file beside `name`, if one is left that no running save holds.
void recoverSide(FileSystem& fs, const PathString& name);
// The record of a save of `name` kept in the user's state folder, its own
// folder having been closed to the save (recordElsewhereName()).
void recoverElsewhere(FileSystem& fs, const PathString& name);

}  // namespace sonomark
