// The save engine (the chart of its states is at the top of save_engine.h).
#include "tag/save/save_engine.h"

#include "tag/save/recovery.h"
#include "tag/save/file_names.h"

#include <algorithm>
#include <cassert>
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

}  // namespace

// ---- Opening -------------------------------------------------------------

std::unique_ptr<SaveEngine> SaveEngine::open(FileSystem& fs, const PathString& path) {
  // Side files go beside the file a link names, so recovery looks there;
  // one beside the link's own name is dealt with too.
  const PathString target = fs.resolve(path);
  recover(fs, path, target);
  std::unique_ptr<File> file = fs.open(path);
  if (!file) return nullptr;
  const FileError why = takeFileError();
  std::unique_ptr<SaveEngine> engine(new (std::nothrow) SaveEngine(fs, path, target, std::move(file)));
  std::uint64_t size = 0;
  if (!engine || !engine->file_->size(size)) return nullptr;
  if (!engine->file_->writable()) engine->readOnly_ = saveFailureOf(why, false);
  engine->overlay_.reset(size);
  engine->remember();
  engine->assertState();
  return engine;
}

SaveEngine::SaveEngine(FileSystem& fs, PathString path, PathString target, std::unique_ptr<File> file)
    : fs_(fs), path_(std::move(path)), target_(std::move(target)), file_(std::move(file)) {}

SaveEngine::~SaveEngine() { discard(); }

void SaveEngine::assertState() const {
#ifndef NDEBUG
  const bool open = file_ != nullptr;
  const bool copied = static_cast<bool>(copy_);
  switch (state_) {
    case State::Clean:
      assert(open && !copied && !overlay_.changed());
      break;
    case State::Staged:
      assert(open && !copied);
      break;
    case State::Shifted:
      assert(open && !copied && overlay_.changed());
      break;
    case State::Copied:
      assert(open && copied);
      break;
    case State::Failed:
      assert(open);
      break;
    case State::NoFile:
      assert(!open && !copied && !overlay_.changed());
      break;
  }
#endif
}

void SaveEngine::fail() {
  noteFailure(SaveFailure::LayoutNotWritable);
  if (state_ != State::NoFile) state_ = State::Failed;
  assertState();
}

// ---- The bytes as the save leaves them ------------------------------------

bool SaveEngine::read(std::uint64_t offset, char* out, std::size_t n) {
  if (state_ == State::NoFile) return false;
  // Nothing pending, as in every read of an open: the base is the file.
  const bool ok = !overlay_.changed() && offset + n <= overlay_.baseLength()
                      ? readBase(offset, out, n)
                      : overlay_.read(offset, out, n, [this](std::uint64_t at, char* to, std::size_t count) {
                          return readBase(at, to, count);
                        });
  if (!ok) {
    noteFailure();
    fail();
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
  if (failed()) return;
  if (!overlay_.stage(offset, data, n)) {
    noteFailure(SaveFailure::LayoutNotWritable);
    return fail();
  }
  if (state_ == State::Clean) state_ = State::Staged;
  assertState();
}

void SaveEngine::cut(std::uint64_t length) {
  if (failed()) return;
  overlay_.cut(length);
  if (state_ == State::Clean && overlay_.changed()) state_ = State::Staged;
  assertState();
}

void SaveEngine::extend(std::uint64_t length) {
  if (failed()) return;
  overlay_.extend(length);
  if (state_ == State::Clean && overlay_.changed()) state_ = State::Staged;
  assertState();
}

void SaveEngine::shift(std::uint64_t start, std::uint64_t removed, const char* added, std::size_t n) {
  if (failed()) return;
  bool ok = true;
  if (state_ == State::Copied) {
    // Already working on a copy of our own: shift inside it, so the side
    // file never holds more than one copy of the audio.
    ok = shiftInCopy(start, removed, added, n);
  } else {
    const std::uint64_t end = overlay_.length();
    const std::uint64_t tailFrom = std::min(start + removed, end);
    if (shiftsInPlace(end - tailFrom, end)) {
      ok = shiftInPlace(start, tailFrom, added, n);
    } else {
      ok = copyWithShift(start, tailFrom, added, n);
      // No copy can be made beside the file: a tail the next open's record
      // can hold moves in place, its record kept elsewhere (createSide()).
      if (!ok && failure_ == SaveFailure::FolderNotWritable && end - tailFrom <= kMostRecord / 2) {
        failure_ = SaveFailure::None;
        ok = shiftInPlace(start, tailFrom, added, n);
      }
    }
  }
  if (!ok) {
    noteFailure();
    fail();
  }
  assertState();
}

// Turns the shift into pending writes: the new bytes and then the old tail,
// from the edit to the new end, committed in place with a record.
bool SaveEngine::shiftInPlace(std::uint64_t start, std::uint64_t tailFrom, const char* added, std::size_t n) {
  const std::uint64_t end = overlay_.length();
  std::vector<char> tail(static_cast<std::size_t>(end - tailFrom));
  if (!read(tailFrom, tail.data(), tail.size())) return false;
  overlay_.cut(start);
  if (!overlay_.stage(start, added, n) || !overlay_.stage(start + n, tail.data(), tail.size())) return false;
  state_ = State::Shifted;
  return true;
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
  state_ = State::Copied;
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
  const bool shifted = state_ == State::Shifted;
  const bool onePlace = plan.regions.size() <= 1 && !shifted;
  if (onePlace && (!durable_ || plan.regions.empty() || withinOneSector(plan.regions.front())))
    return writeDirect(plan);
  if (!durable_ && !shifted) {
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
  if (!applyBack(*file_, plan)) keepUndo(plan);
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
  bool undone = applyBack(*file_, rest);
  undone = file_->write(at, oldTag.data(), oldTag.size()) && undone;
  undone = setLength(*file_, plan.oldLength) && undone;
  if (!undone) keepUndo(plan);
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

// A write that needed no record failed, and so did its undo: a record
// turned back is left, so that the next open puts the old bytes back. If
// even that cannot be made, the file stays torn at that place.
void SaveEngine::keepUndo(const SaveRecord& plan) {
  SideFile record = SideFile::create(fs_, target_);
  if (!record) return;
  SaveRecord back = plan;
  back.direction = SaveRecord::Direction::Back;
  const std::vector<char> bytes = back.encode();
  if (!record.file().write(0, bytes.data(), bytes.size())) return;
  if (durable_ && (!record.file().sync() || !fs_.syncFolder(target_))) return;
  record.keep();
}

// The copy synced and renamed over the file. Our own handle on the file is
// closed first (Windows renames nothing over a file this process holds
// open) and opened again if the rename fails. A copy is never removed
// while the name is missing: it is then the only complete file.
bool SaveEngine::commitCopy() {
  if (!writeOverlay(copy_.file()) || !copy_.file().sync()) return noteFailure();
  file_.reset();
  cacheLength_ = 0;
  if (!fs_.replace(copy_.path(), target_, asideFileName(target_))) {
    noteFailure(true);
    FileIdentity id;
    if (!fs_.identity(target_, id)) copy_.keep();
    file_ = fs_.open(path_);
    if (!file_) {
      copy_.remove();  // nothing when kept
      overlay_.reset(0);
      state_ = State::NoFile;
    }
    return false;
  }
  // The rename has happened: a failed folder sync cannot make the file the
  // old one again, so it fails nothing.
  if (durable_) fs_.syncFolder(target_);
  file_ = copy_.handOn();
  return true;
}

bool SaveEngine::commit() {
  assertState();
  bool ok = false;
  const File* before = file_.get();
  switch (state_) {
    case State::Clean:
      return true;
    case State::Staged:
    case State::Shifted:
      ok = commitInPlace();
      break;
    case State::Copied:
      ok = commitCopy();
      break;
    case State::Failed:
    case State::NoFile:
      break;
  }
  if (!ok) {
    discard();
    return false;
  }
  moved_ = state_ != State::Staged || file_.get() != before || overlay_.length() != overlay_.baseLength();
  overlay_.reset(overlay_.length());
  cacheLength_ = 0;
  state_ = State::Clean;
  remember();
  assertState();
  return true;
}

// The side file for this save; a leftover of another save was dealt with
// by the open (every set opens its engine anew). A record whose folder is closed to us goes
// to the user's state folder instead; a copy cannot (it must be renamed
// over the file).
SideFile SaveEngine::createSide(bool record) {
  SideFile side = SideFile::create(fs_, target_);
  if (side) return side;
  noteFailure(true);
  if (!record || failure_ != SaveFailure::FolderNotWritable) return side;
  side = SideFile::createAt(fs_, target_, recordElsewhereName(target_));
  takeFileError();
  if (side) failure_ = SaveFailure::None;
  return side;
}

// Drops pending changes, and the copy if any; the engine reads the file on
// disk again.
void SaveEngine::discard() {
  if (state_ == State::NoFile) return;
  std::uint64_t base = overlay_.baseLength();
  if (copy_) {
    copy_.remove();
    if (!file_->size(base)) base = known_.size;
  }
  overlay_.reset(base);
  cacheLength_ = 0;
  state_ = State::Clean;
  assertState();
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
