// Recovery, and applying a record (see the chart in save_engine.h).
#include "tag/save/recovery.h"

#include <memory>
#include <vector>

#include "tag/save/file_names.h"
#include "tag/save/side_file.h"

namespace sonomark {
namespace {

enum class SideKind { Record, Copy, Unreadable };

// What a side file holds, by its first bytes; `size` set for a record. One
// whose start or size cannot be read may be a record, so it is not taken
// for a copy.
SideKind kindOf(SideFile& side, std::uint64_t& size) {
  std::vector<char> head(16);
  const std::int64_t got = side.file().read(0, head.data(), head.size());
  if (got < 0) return SideKind::Unreadable;
  head.resize(static_cast<std::size_t>(got));
  if (!SaveRecord::looksLikeOne(head)) return SideKind::Copy;
  return side.file().size(size) ? SideKind::Record : SideKind::Unreadable;
}

// The record a cut-off in-place save left beside `name`, applied to the
// file `name` names (see the chart). Removed only once the file is synced,
// or when it is torn or the file no longer matches it: a record that cannot
// be read or applied stays for the next open.
void recoverRecord(FileSystem& fs, SideFile& side, std::uint64_t size, const PathString& name) {
  std::vector<char> bytes;
  SaveRecord record;
  if (size > kMostRecord) return side.keep();
  bytes.resize(static_cast<std::size_t>(size));
  if (!readExactly(side.file(), 0, bytes.data(), bytes.size())) return side.keep();
  if (!record.decode(bytes)) return side.remove();  // torn in its own write: the file was not touched yet
  std::unique_ptr<File> file = fs.open(name);
  std::uint64_t length = 0;
  if (!file || !file->writable() || !file->size(length)) return side.keep();
  if (!record.matches(length,
                      [&](std::uint64_t at, char* out, std::size_t n) { return readExactly(*file, at, out, n); })) {
    return side.remove();
  }
  const bool forward = record.direction == SaveRecord::Direction::Forward;
  if (record.newLength > length && forward && !file->reserve(record.newLength)) return side.keep();
  const bool applied = forward ? applyForward(*file, record) : applyBack(*file, record);
  if (applied && file->sync()) return side.remove();
  side.keep();
}

// A swap cut off between its renames (see FileSystem::replace()).
void finishSwap(FileSystem& fs, const PathString& target) {
  const PathString aside = asideFileName(target);
  FileIdentity id;
  if (!fs.identity(aside, id)) return;
  if (fs.identity(target, id)) {
    fs.remove(aside);
    return;
  }
  SideFile side = SideFile::leftover(fs, target);
  std::uint64_t size = 0;
  if (side && kindOf(side, size) == SideKind::Copy) {
    const PathString copy = side.path();
    side.handOn().reset();
    if (fs.replace(copy, target, aside)) fs.remove(aside);
  } else if (!side && !fs.identity(sideFileName(target), id)) {
    fs.replace(aside, target, aside);
  }
  // Else a running save holds the copy: it finishes the swap itself.
  fs.syncFolder(target);
}

}  // namespace

bool readExactly(File& f, std::uint64_t offset, char* out, std::size_t n) {
  return f.read(offset, out, n) == static_cast<std::int64_t>(n);
}

bool setLength(File& f, std::uint64_t length) {
  std::uint64_t size = 0;
  return f.size(size) && (size == length || f.truncate(length));
}

bool applyForward(File& f, const SaveRecord& r, bool lengthKnown) {
  for (const SaveRecord::Region& region : r.regions) {
    if (!region.after.empty() && !f.write(region.offset, region.after.data(), region.after.size())) return false;
  }
  if (lengthKnown && r.newLength == r.oldLength) return true;
  return setLength(f, r.newLength);
}

bool applyBack(File& f, const SaveRecord& r) {
  bool ok = true;
  for (const SaveRecord::Region& region : r.regions) {
    if (!region.before.empty()) ok = f.write(region.offset, region.before.data(), region.before.size()) && ok;
  }
  return setLength(f, r.oldLength) && ok;
}

void recoverSide(FileSystem& fs, const PathString& name) {
  SideFile side = SideFile::leftover(fs, name);
  if (!side) return;
  std::uint64_t size = 0;
  switch (kindOf(side, size)) {
    case SideKind::Record:
      return recoverRecord(fs, side, size, name);
    case SideKind::Unreadable:
      return side.keep();
    case SideKind::Copy: {
      // A copy never renamed in: the file is the old one. With no file at
      // the name the copy may be the only complete one: it is left.
      FileIdentity id;
      if (!fs.identity(name, id)) return side.keep();
      return side.remove();
    }
  }
}

void recoverElsewhere(FileSystem& fs, const PathString& name) {
  SideFile side = SideFile::leftoverAt(fs, recordElsewhereName(name));
  if (!side) return;
  std::uint64_t size = 0;
  switch (kindOf(side, size)) {
    case SideKind::Record:
      return recoverRecord(fs, side, size, name);
    case SideKind::Unreadable:
      return side.keep();
    case SideKind::Copy:
      return side.remove();  // no copy is ever made there
  }
}

void recover(FileSystem& fs, const PathString& path, const PathString& target) {
  finishSwap(fs, target);
  recoverSide(fs, target);
  if (target != path) recoverSide(fs, path);
  recoverElsewhere(fs, target);
}

}  // namespace sonomark
