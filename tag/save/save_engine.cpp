// The save engine: how a set reaches the disk, and what the next open does
// with whatever a kill or a power loss cut off.
//
// In memory, one engine per open file:
//
//   CLEAN    nothing pending; the overlay is the file.
//   STAGED   the library's writes are pending in the overlay over the file
//            (`shifted_` when one of them moved a short tail).
//   COPIED   an edit moved a long tail: the file with that edit is in the
//            side file (`copy_`), and pending writes lie over the copy.
//   FAILED   a step could not be made (`failed_`); the save is lost.
//
//   CLEAN, STAGED -> STAGED   stage(), cut(), extend(); shift() of a tail of at
//                             most 1 MiB and an eighth of the file (shiftInPlace)
//   STAGED  -> COPIED         shift() of a longer tail (copyWithShift)
//   COPIED  -> COPIED         shift() again, inside the copy (shiftInCopy)
//   any     -> FAILED         a read or a step fails (fail())
//   STAGED  -> CLEAN          commit(): commitInPlace(), by one of
//                               writeDirect    one place (or, durable, one
//                                              place within one 512-byte
//                                              sector), then the file synced
//                               writeOrdered   not durable, an MP3's ID3v1 with
//                                              its ID3v2: old ID3v1 cut first,
//                                              new one appended last
//                               writeRecorded  anything else: the record
//                                              first, then the writes
//                             or commitCopy() when the record would be larger
//                             than the next open reads
//   COPIED  -> CLEAN          commit(): commitCopy(), the copy synced and
//                             renamed over the file, our own handle closed
//   STAGED  -> CLEAN          commit() fails, a write having failed: the old
//                             bytes written back (writeDirect, writeOrdered),
//                             or the record turned back first and kept if
//                             the undo fails too (writeRecorded)
//   COPIED  -> CLEAN          commit() fails: the copy removed, unless the
//                             name is missing (commitCopy)
//   FAILED  -> CLEAN          commit() fails; discard()
//   any     -> CLEAN          discard(): pending changes and the copy dropped
//
// On disk, between two opens (S the side file, A the aside name of a swap
// that could not be made in one step; see sideFileName()), and what open()
// does with each (finishSwap for A, recoverSide and recoverRecord for S):
//
//   nothing beside the file   the old file or the new one. Nothing to do.
//   S locked                  a save is running. Left alone.
//   S a partial copy, or a    the file is the old one (the copy is renamed
//   complete one              in only once synced). S removed.
//   A, and the file           the swap finished. A removed.
//   A, S a copy, no file      cut off between the swap's renames; S is the
//                             complete new file. Renamed in, A removed.
//   A alone, no file          A is the old file. Renamed back.
//   S a partial record        torn in its own write (checksum), or cut off
//                             before it was whole: the file was not touched
//                             yet. S removed.
//   S a record, forward       cut off during or after the writes (a durable
//                             save: the record and its folder were synced
//                             before the first write, the file before S
//                             goes). The new bytes are written again, the
//                             length set, the file synced: the save is
//                             finished, so one that returned success is never
//                             undone. S removed.
//   S a record, back          the save failed and so did its own undo. The
//                             old bytes are written again. S removed.
//   S a record the file no    another program changed the file since. The
//   longer matches            file is left as it is. S removed.
//   S a record that cannot    (the file is read-only now, or a write fails)
//   be applied                S kept; the next open tries again.
//
// A set that is not durable skips the syncs: a kill still leaves the old or
// the new file once the next open has run; a power loss may leave a torn one.
// Rewrites always sync the copy before it replaces the file, or a power loss
// could leave an empty file at the name.
#include "tag/save/save_engine.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace sonomark {
namespace {

constexpr std::size_t kCacheSize = 8 * 1024;
constexpr std::size_t kCopyChunk = 1024 * 1024;
// The most bytes after an edit that are moved in place rather than by a
// rewrite, as a size and as a share of the file (see shiftsInPlace()).
constexpr std::uint64_t kShiftInPlaceMost = 1024 * 1024;
constexpr std::uint64_t kShiftInPlaceShare = 8;
// The largest record the next open reads. A save whose record would be
// larger is made as a rewrite instead, so none is ever written that
// recovery would take for a copy and drop.
constexpr std::uint64_t kMostRecord = 64 * 1024 * 1024;
// What a disk writes whole or not at all: a sector. Not a page: a 4 KiB
// page can reach a disk of 512-byte sectors in part.
constexpr std::uint64_t kSector = 512;

// True when moving the `tail` bytes after an edit costs less in place than
// rewriting the file of `length` bytes: a short tail (tags after the audio:
// the chunks of a WAV, an MP4's moov after its mdat) and a small part of
// the file, since an in-place move writes the tail twice (into the record,
// then into the file) where a rewrite writes the file once.
bool shiftsInPlace(std::uint64_t tail, std::uint64_t length) {
  return tail <= kShiftInPlaceMost && tail <= length / kShiftInPlaceShare;
}

bool readExactly(File& f, std::uint64_t offset, char* out, std::size_t n) {
  return f.read(offset, out, n) == static_cast<std::int64_t>(n);
}

bool setLength(File& f, std::uint64_t length) {
  std::uint64_t size = 0;
  return f.size(size) && (size == length || f.truncate(length));
}

// The save's bytes into `f`: every region's new bytes, then the new length.
// `f` holds `r.oldLength` bytes, or (at the next open) anything between the
// two lengths.
bool applyForward(File& f, const SaveRecord& r, bool lengthKnown = false) {
  for (const SaveRecord::Region& region : r.regions) {
    if (!region.after.empty() && !f.write(region.offset, region.after.data(), region.after.size())) return false;
  }
  if (lengthKnown && r.newLength == r.oldLength) return true;
  return setLength(f, r.newLength);
}

// The file's old bytes back into `f`, and its old length.
bool applyBack(File& f, const SaveRecord& r) {
  bool ok = true;
  for (const SaveRecord::Region& region : r.regions) {
    if (!region.before.empty()) ok = f.write(region.offset, region.before.data(), region.before.size()) && ok;
  }
  return setLength(f, r.oldLength) && ok;
}

// How many bytes `a` and `b` share from their start, and from their end, of
// `n`: compared a block at a time, since the library rewrites whole blocks
// (a FLAC file's metadata with its padding) around one changed value.
constexpr std::size_t kCompareBlock = 64;

std::size_t sameFromStart(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  while (n - i >= kCompareBlock && std::memcmp(a + i, b + i, kCompareBlock) == 0) i += kCompareBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::size_t sameFromEnd(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  while (n - i >= kCompareBlock &&
         std::memcmp(a + n - i - kCompareBlock, b + n - i - kCompareBlock, kCompareBlock) == 0) {
    i += kCompareBlock;
  }
  while (i < n && a[n - 1 - i] == b[n - 1 - i]) ++i;
  return i;
}

bool withinOneSector(const SaveRecord::Region& r) {
  const std::size_t span = std::max(r.before.size(), r.after.size());
  return span == 0 || r.offset / kSector == (r.offset + span - 1) / kSector;
}

// An MP3's ID3v1 tag (the last 128 bytes, "TAG" first), rewritten together
// with a place before it.
bool endsWithId3v1(const SaveRecord& r, File& file, std::vector<char>& oldTag) {
  if (r.regions.size() < 2 || r.oldLength != r.newLength || r.oldLength < 128) return false;
  const SaveRecord::Region& last = r.regions.back();
  if (last.offset < r.oldLength - 128) return false;
  oldTag.resize(128);
  return readExactly(file, r.oldLength - 128, oldTag.data(), oldTag.size()) &&
         std::memcmp(oldTag.data(), "TAG", 3) == 0;
}

bool isRecord(SideFile& side, std::uint64_t& size) {
  std::vector<char> head(16);
  const std::int64_t got = side.file().read(0, head.data(), head.size());
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return SaveRecord::looksLikeOne(head) && side.file().size(size);
}

// The record a cut-off in-place save left beside `name`, applied to the
// file `name` names (see the chart).
void recoverRecord(FileSystem& fs, SideFile& side, std::uint64_t size, const PathString& name) {
  std::vector<char> bytes;
  SaveRecord record;
  if (size > kMostRecord) return side.remove();
  bytes.resize(static_cast<std::size_t>(size));
  if (!readExactly(side.file(), 0, bytes.data(), bytes.size()) || !record.decode(bytes)) return side.remove();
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

void recoverSide(FileSystem& fs, const PathString& name) {
  SideFile side = SideFile::leftover(fs, name);
  if (!side) return;
  std::uint64_t size = 0;
  if (!isRecord(side, size)) return side.remove();  // a copy never renamed in: the file is the old one
  recoverRecord(fs, side, size, name);
}

// A record kept in the user's state folder, the file's own folder having
// been closed to the save (recordElsewhereName()).
void recoverElsewhere(FileSystem& fs, const PathString& name) {
  SideFile side = SideFile::leftoverAt(fs, name, recordElsewhereName(name));
  if (!side) return;
  std::uint64_t size = 0;
  if (!isRecord(side, size)) return side.remove();
  recoverRecord(fs, side, size, name);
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
  if (side && !isRecord(side, size)) {
    const PathString copy = side.path();
    side.handOn().reset();
    if (fs.replace(copy, target)) fs.remove(aside);
  } else if (!side && !fs.identity(sideFileName(target), id)) {
    fs.replace(aside, target);
  }
  // Else a running save holds the copy: it finishes the swap itself.
  fs.syncFolder(target);
}

}  // namespace

// ---- Opening -------------------------------------------------------------

std::unique_ptr<SaveEngine> SaveEngine::open(FileSystem& fs, const PathString& path) {
  // Side files go beside the file a link names, so recovery looks there;
  // one beside the link's own name is dealt with too.
  const PathString target = fs.resolve(path);
  finishSwap(fs, target);
  recoverSide(fs, target);
  if (target != path) recoverSide(fs, path);
  recoverElsewhere(fs, target);
  std::unique_ptr<File> file = fs.open(path);
  if (!file) return nullptr;
  const FileError why = takeFileError();
  std::unique_ptr<SaveEngine> engine(new (std::nothrow) SaveEngine(fs, path, target, std::move(file)));
  std::uint64_t size = 0;
  if (!engine || !engine->file_->size(size)) return nullptr;
  if (!engine->file_->writable()) engine->readOnly_ = saveFailureOf(why, false);
  engine->overlay_.reset(size);
  engine->remember();
  return engine;
}

SaveEngine::SaveEngine(FileSystem& fs, PathString path, PathString target, std::unique_ptr<File> file)
    : fs_(fs), path_(std::move(path)), target_(std::move(target)), file_(std::move(file)) {}

SaveEngine::~SaveEngine() { discard(); }

// ---- The bytes as the save leaves them ------------------------------------

bool SaveEngine::read(std::uint64_t offset, char* out, std::size_t n) {
  if (!file_) return false;
  // Nothing pending, as in every read of an open: the base is the file.
  const bool ok = !overlay_.changed() && offset + n <= overlay_.baseLength()
                      ? readBase(offset, out, n)
                      : overlay_.read(offset, out, n, [this](std::uint64_t at, char* to, std::size_t count) {
                          return readBase(at, to, count);
                        });
  if (!ok) {
    noteFailure();
    failed_ = true;
  }
  return ok;
}

bool SaveEngine::readBase(std::uint64_t offset, char* out, std::size_t n) {
  if (n >= kCacheSize) return readExactly(base(), offset, out, n);
  const bool hit = offset >= cacheOffset_ && offset + n <= cacheOffset_ + cacheLength_;
  if (!hit) {
    if (!cache_) cache_ = std::make_unique<char[]>(kCacheSize);
    cacheLength_ = 0;
    // A window that would run past the end starts earlier instead: the
    // library reads the last bytes in several small pieces (ID3v1, APE).
    const std::uint64_t end = overlay_.baseLength();
    const std::uint64_t from = offset + kCacheSize > end && end > kCacheSize ? end - kCacheSize : offset;
    const std::int64_t got = base().read(from, cache_.get(), kCacheSize);
    if (got < 0) return false;
    cacheLength_ = static_cast<std::size_t>(got);
    cacheOffset_ = from;
    if (offset + n > cacheOffset_ + cacheLength_) return false;
  }
  std::memcpy(out, cache_.get() + (offset - cacheOffset_), n);
  return true;
}

// A write past the end, leaving a gap, fails the save: the library does that
// only when a malformed file sends it looping over sizes it read from it.
void SaveEngine::stage(std::uint64_t offset, const char* data, std::size_t n) {
  if (failed_) return;
  if (!overlay_.stage(offset, data, n)) {
    noteFailure(SaveFailure::LayoutNotWritable);
    failed_ = true;
  }
}

void SaveEngine::cut(std::uint64_t length) {
  if (!failed_) overlay_.cut(length);
}

void SaveEngine::extend(std::uint64_t length) {
  if (!failed_) overlay_.extend(length);
}

void SaveEngine::shift(std::uint64_t start, std::uint64_t removed, const char* added, std::size_t n) {
  if (failed_) return;
  if (copy_) {
    // Already working on a copy of our own: shift inside it, so the side
    // file never holds more than one copy of the audio.
    if (!shiftInCopy(start, removed, added, n)) {
      noteFailure();
      failed_ = true;
    }
    return;
  }
  const std::uint64_t end = overlay_.length();
  const std::uint64_t tailFrom = std::min(start + removed, end);
  if (shiftsInPlace(end - tailFrom, end)) {
    shiftInPlace(start, tailFrom, added, n);
    return;
  }
  if (copyWithShift(start, tailFrom, added, n)) return;
  // No copy can be made beside the file: a tail the next open's record
  // can hold moves in place, its record kept elsewhere (createSide()).
  if (failure_ == SaveFailure::FolderNotWritable && end - tailFrom <= kMostRecord / 2) {
    failure_ = SaveFailure::None;
    shiftInPlace(start, tailFrom, added, n);
    return;
  }
  noteFailure();
  failed_ = true;
}

// Turns the shift into pending writes: the new bytes and then the old tail,
// from the edit to the new end, committed in place like any overwrite.
void SaveEngine::shiftInPlace(std::uint64_t start, std::uint64_t tailFrom, const char* added, std::size_t n) {
  const std::uint64_t end = overlay_.length();
  std::vector<char> tail(static_cast<std::size_t>(end - tailFrom));
  if (!read(tailFrom, tail.data(), tail.size())) return;
  overlay_.cut(start);
  stage(start, added, n);
  stage(start + n, tail.data(), tail.size());
  shifted_ = true;
}

// Writes the bytes as the save leaves them, with those from `start` to
// `tailFrom` replaced by `added`, into a new side file, which the engine
// reads from then on. False, with no side file left, when that fails.
bool SaveEngine::copyWithShift(std::uint64_t start, std::uint64_t tailFrom, const char* added, std::size_t n) {
  const std::uint64_t end = overlay_.length();
  const std::uint64_t newLength = start + n + (end - tailFrom);
  SideFile out = createSide();
  if (!out) return false;
  bool ok = out.file().reserve(newLength);
  std::vector<char> chunk;
  auto copy = [&](std::uint64_t from, std::uint64_t to, std::uint64_t at) {
    while (ok && from < to) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, to - from));
      chunk.resize(count);
      ok = read(from, chunk.data(), count) && out.file().write(at, chunk.data(), count);
      from += count;
      at += count;
    }
  };
  copy(0, start, 0);
  if (ok && n) ok = out.file().write(start, added, n);
  copy(tailFrom, end, start + n);
  if (!ok) return false;  // `out` goes, and with it the half-made copy
  copy_ = std::move(out);
  overlay_.reset(newLength);
  cacheLength_ = 0;
  return true;
}

// The copy with `removed` bytes at `start` replaced by `added`: pending
// writes go into it first, then the bytes after the edit move, from the far
// end when they move out so none is overwritten before it is read.
bool SaveEngine::shiftInCopy(std::uint64_t start, std::uint64_t removed, const char* added, std::size_t n) {
  File& copy = copy_.file();
  if (!writeOverlay(copy)) return false;
  const std::uint64_t end = overlay_.length();
  const std::uint64_t tailFrom = std::min(start + removed, end);
  const std::uint64_t tailTo = start + n;
  const std::uint64_t newLength = tailTo + (end - tailFrom);
  if (newLength > end && !copy.reserve(newLength)) return false;
  std::vector<char> chunk;
  for (std::uint64_t done = 0; done < end - tailFrom;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, end - tailFrom - done));
    const std::uint64_t from = tailTo > tailFrom ? end - done - count : tailFrom + done;
    chunk.resize(count);
    if (!readExactly(copy, from, chunk.data(), count)) return false;
    if (!copy.write(from - tailFrom + tailTo, chunk.data(), count)) return false;
    done += count;
  }
  if (n && !copy.write(start, added, n)) return false;
  if (newLength < end && !copy.truncate(newLength)) return false;
  overlay_.reset(newLength);
  cacheLength_ = 0;
  return true;
}

// ---- Committing ----------------------------------------------------------

bool SaveEngine::changedOnDisk() {
  FileIdentity now;
  return !fs_.identity(path_, now) || now != known_;
}

// Writes the pending writes into `out` and gives it the new length.
bool SaveEngine::writeOverlay(File& out) {
  const std::uint64_t length = overlay_.length();
  if (length > overlay_.baseLength() && !out.reserve(length)) return false;
  for (const auto& [offset, bytes] : overlay_.extents()) {
    if (!out.write(offset, bytes.data(), bytes.size())) return false;
  }
  return setLength(out, length);
}

// The in-place save as a record: for every pending write the file's bytes
// under it and the new ones, cut to where they differ (the library rewrites
// what it does not change: a size field, a whole block around one value),
// and the bytes a shorter file loses.
bool SaveEngine::planInPlace(SaveRecord& plan) {
  const std::uint64_t old = overlay_.baseLength();
  plan.oldLength = old;
  plan.newLength = overlay_.length();
  for (const auto& [offset, bytes] : overlay_.extents()) {
    const std::size_t within =
        static_cast<std::size_t>(offset >= old ? 0 : std::min<std::uint64_t>(bytes.size(), old - offset));
    std::vector<char> before(within);
    if (!readExactly(*file_, offset, before.data(), within)) return false;
    const std::size_t head = sameFromStart(before.data(), bytes.data(), within);
    const std::size_t tail =
        within == bytes.size() ? sameFromEnd(before.data() + head, bytes.data() + head, within - head) : 0;
    if (head + tail == bytes.size() && within == bytes.size()) continue;  // nothing differs
    SaveRecord::Region region;
    region.offset = offset + head;
    region.before.assign(before.begin() + static_cast<std::ptrdiff_t>(head),
                         before.end() - static_cast<std::ptrdiff_t>(tail));
    region.after.assign(bytes.begin() + static_cast<std::ptrdiff_t>(head),
                        bytes.end() - static_cast<std::ptrdiff_t>(tail));
    plan.regions.push_back(std::move(region));
  }
  if (plan.newLength < old) {
    SaveRecord::Region lost;
    lost.offset = plan.newLength;
    lost.before.resize(static_cast<std::size_t>(old - plan.newLength));
    if (!readExactly(*file_, lost.offset, lost.before.data(), lost.before.size())) return false;
    plan.regions.push_back(std::move(lost));
  }
  return true;
}

bool SaveEngine::commitInPlace() {
  SaveRecord plan;
  if (!planInPlace(plan)) return noteFailure();
  if (plan.newLength > plan.oldLength && !file_->reserve(plan.newLength)) return noteFailure();
  const bool onePlace = plan.regions.size() <= 1 && !shifted_;
  if (onePlace && (!durable_ || plan.regions.empty() || withinOneSector(plan.regions.front())))
    return writeDirect(plan);
  if (!durable_ && !shifted_) {
    const Ordered ordered = writeOrdered(plan);
    if (ordered != Ordered::NotThisKind) return ordered == Ordered::Written;
  }
  std::uint64_t size = 2 * 16 + 40;
  for (const SaveRecord::Region& r : plan.regions) size += 24 + r.before.size() + r.after.size();
  if (size > kMostRecord) {
    // Too much to record: rewrite the whole file into a copy instead.
    if (!copyWithShift(0, 0, nullptr, 0)) return false;
    return commitCopy();
  }
  return writeRecorded(plan);
}

// One place: a single write, which a kill cannot split and, within one
// sector, a power loss cannot either.
bool SaveEngine::writeDirect(const SaveRecord& plan) {
  if (applyForward(*file_, plan, true) && (!durable_ || file_->sync())) return true;
  noteFailure();
  applyBack(*file_, plan);
  return false;
}

// Not durable, an MP3 whose ID3v1 tag changes with its ID3v2 tag: the old
// ID3v1 is cut off first and the new one appended last, so at every moment
// the file holds one tag, or two that agree, and nothing but tags and audio.
SaveEngine::Ordered SaveEngine::writeOrdered(const SaveRecord& plan) {
  std::vector<char> oldTag;
  if (!endsWithId3v1(plan, *file_, oldTag)) return Ordered::NotThisKind;
  const std::uint64_t at = plan.oldLength - 128;
  std::vector<char> newTag(128);
  if (!read(at, newTag.data(), newTag.size())) return Ordered::Failed;
  if (std::memcmp(newTag.data(), "TAG", 3) != 0) return Ordered::NotThisKind;
  SaveRecord rest = plan;
  rest.regions.pop_back();
  rest.oldLength = rest.newLength = at;
  if (file_->truncate(at) && applyForward(*file_, rest) && file_->write(at, newTag.data(), newTag.size())) {
    return Ordered::Written;
  }
  noteFailure();
  applyBack(*file_, rest);
  file_->write(at, oldTag.data(), oldTag.size());
  setLength(*file_, plan.oldLength);
  return Ordered::Failed;
}

// Several places: the record goes first (and, durable, reaches the disk
// with its folder before the first write), then the writes; the record goes
// once the file is synced. On a failure the record is turned back before
// the undo, so a cut-off undo is finished by the next open; if the undo
// fails, the record stays for it.
bool SaveEngine::writeRecorded(const SaveRecord& plan) {
  SideFile record = createSide(true);
  if (!record) return false;
  const std::vector<char> bytes = plan.encode();
  if (!record.file().write(0, bytes.data(), bytes.size())) return noteFailure();
  if (durable_ && (!record.file().sync() || !fs_.syncFolder(record.path()))) return noteFailure(true);
  if (applyForward(*file_, plan, true) && (!durable_ || file_->sync())) return true;  // `record` goes
  noteFailure();
  const char back = static_cast<char>(SaveRecord::Direction::Back);
  if (record.file().write(SaveRecord::kDirectionAt, &back, 1) && durable_) record.file().sync();
  if (applyBack(*file_, plan) && (!durable_ || file_->sync())) return false;
  // Left for the next open: turned back it undoes the save, else (the turn
  // failed too) finishes it.
  record.keep();
  return false;
}

// The copy synced and renamed over the file. Our own handle on the file is
// closed first (Windows renames nothing over a file this process holds
// open) and opened again if the rename fails. A copy is never removed
// while the name is missing: it is then the only complete file.
bool SaveEngine::commitCopy() {
  if (!writeOverlay(copy_.file()) || !copy_.file().sync()) return noteFailure();
  file_.reset();
  cacheLength_ = 0;
  if (!fs_.replace(copy_.path(), target_)) {
    noteFailure(true);
    FileIdentity id;
    if (!fs_.identity(target_, id)) copy_.keep();
    file_ = fs_.open(path_);
    return false;
  }
  // The rename has happened: a failed folder sync cannot make the file the
  // old one again, so it fails nothing.
  if (durable_) fs_.syncFolder(target_);
  file_ = copy_.handOn();
  return true;
}

bool SaveEngine::commit() {
  if (failed_ || !file_) {
    discard();
    return false;
  }
  if (!copy_ && !overlay_.changed()) return true;
  const File* before = file_.get();
  const bool ok = copy_ ? commitCopy() : commitInPlace();
  if (!ok || !file_) {
    discard();
    return false;
  }
  moved_ = shifted_ || file_.get() != before || overlay_.length() != overlay_.baseLength();
  overlay_.reset(overlay_.length());
  cacheLength_ = 0;
  shifted_ = false;
  remember();
  return true;
}

// The side file for this save. One already there is a cut-off save's (dealt
// with, then made anew) or a running save's (this save then fails).
// A record whose folder is closed to us goes to the user's state folder
// instead; a copy cannot (it must be renamed over the file).
SideFile SaveEngine::createSide(bool record) {
  SideFile side = SideFile::create(fs_, target_);
  if (side) return side;
  recoverSide(fs_, target_);
  side = SideFile::create(fs_, target_);
  if (side) return side;
  noteFailure(true);
  if (!record || failure_ != SaveFailure::FolderNotWritable) return side;
  const PathString elsewhere = recordElsewhereName(target_);
  side = SideFile::createAt(fs_, target_, elsewhere);
  if (!side) {
    recoverElsewhere(fs_, target_);
    side = SideFile::createAt(fs_, target_, elsewhere);
  }
  takeFileError();
  if (side) failure_ = SaveFailure::None;
  return side;
}

// Drops pending changes, and the copy if any; the engine reads the file on
// disk again.
void SaveEngine::discard() {
  std::uint64_t base = overlay_.baseLength();
  if (copy_) {
    copy_.remove();
    if (!file_ || !file_->size(base)) base = known_.size;
  }
  overlay_.reset(base);
  cacheLength_ = 0;
  failed_ = false;
  shifted_ = false;
}

SaveFailure SaveEngine::takeFailure() {
  const SaveFailure why = failure_;
  failure_ = SaveFailure::None;
  return why;
}

bool SaveEngine::noteFailure(bool inFolder) {
  const FileError error = takeFileError();
  if (failure_ == SaveFailure::None) failure_ = saveFailureOf(error, inFolder);
  return false;
}

bool SaveEngine::noteFailure(SaveFailure why) {
  if (failure_ == SaveFailure::None) failure_ = why;
  return false;
}

void SaveEngine::remember() {
  if (!file_ || !file_->identity(known_)) known_ = FileIdentity{};
}

}  // namespace sonomark
