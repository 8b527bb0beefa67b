// SafeStream: pending writes in memory, shifting edits in a rewritten copy,
// and a commit that can always be undone.
#include "safe_stream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace sonomark {
namespace {

constexpr std::size_t kCacheSize = 8 * 1024;
constexpr std::size_t kCopyChunk = 1024 * 1024;
// The most bytes after an edit that are moved in place rather than by a
// rewrite, as a size and as a share of the file (see shiftsInPlace()).
constexpr std::uint64_t kShiftInPlaceMost = 1024 * 1024;
constexpr std::uint64_t kShiftInPlaceShare = 8;
// Tags are small: a side file larger than this is a rewritten copy.
constexpr std::uint64_t kMaxUndoRecord = 64 * 1024 * 1024;

}  // namespace

// ---- Opening -------------------------------------------------------------

std::unique_ptr<SafeStream> SafeStream::open(FileSystem& fs, const PathString& path) {
  recoverLeftover(fs, path);
  std::unique_ptr<File> file = fs.open(path);
  if (!file) return nullptr;
  std::unique_ptr<SafeStream> stream(new (std::nothrow) SafeStream(fs, path, std::move(file)));
  std::uint64_t size = 0;
  if (!stream || !stream->file_->size(size)) return nullptr;
  stream->overlay_.reset(size);
  stream->remember();
  return stream;
}

SafeStream::SafeStream(FileSystem& fs, PathString path, std::unique_ptr<File> file)
    : fs_(fs), path_(std::move(path)), file_(std::move(file)) {}

// Resolving links costs a system call per path part, and only a rewrite
// needs it, so it waits until then.
const PathString& SafeStream::target() {
  if (target_.empty()) target_ = fs_.resolve(path_);
  return target_;
}

SafeStream::~SafeStream() { discard(); }

// ---- TagLib's view -------------------------------------------------------

TagLib::FileName SafeStream::name() const { return path_.c_str(); }

bool SafeStream::readOnly() const { return !file_->writable(); }

bool SafeStream::isOpen() const { return true; }

TagLib::offset_t SafeStream::tell() const { return static_cast<TagLib::offset_t>(position_); }

TagLib::offset_t SafeStream::length() { return static_cast<TagLib::offset_t>(overlay_.length()); }

void SafeStream::seek(TagLib::offset_t offset, Position p) {
  std::int64_t from = 0;
  if (p == Current) from = position_;
  if (p == End) from = static_cast<std::int64_t>(overlay_.length());
  // As in the library's own in-memory stream, a position before the start
  // is taken (reads there give nothing, writes fail the save): keeping the
  // old one instead made the library find an ID3v1 tag three bytes into a
  // file too short for one, and write over its start. Past what 63 bits
  // hold is not taken.
  if (offset < 0 ? from < INT64_MIN - offset : offset > INT64_MAX - from) return;
  position_ = from + offset;
}

TagLib::ByteVector SafeStream::readBlock(size_t length) {
  // After a failure the save is lost anyway: reading nothing more ends
  // whatever loop the library is in sooner.
  const std::uint64_t end = overlay_.length();
  if (failed_ || position_ < 0 || static_cast<std::uint64_t>(position_) >= end || length == 0) {
    return TagLib::ByteVector();
  }
  const auto at = static_cast<std::uint64_t>(position_);
  // A ByteVector counts its size in unsigned int.
  const std::uint64_t most = std::min<std::uint64_t>(end - at, UINT_MAX);
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, most));
  TagLib::ByteVector out(static_cast<unsigned int>(n), '\0');
  if (!readAt(at, out.data(), n)) {
    // The library takes an empty read for the end of the file and would
    // save on from there: the save is lost instead.
    failed_ = true;
    return TagLib::ByteVector();
  }
  position_ += static_cast<std::int64_t>(n);
  return out;
}

void SafeStream::writeBlock(const TagLib::ByteVector& data) {
  if (readOnly() || data.isEmpty()) return;
  if (position_ < 0) {
    failed_ = true;
    return;
  }
  writeAt(static_cast<std::uint64_t>(position_), data.data(), data.size());
  position_ += static_cast<std::int64_t>(data.size());
}

void SafeStream::insert(const TagLib::ByteVector& data, TagLib::offset_t start, size_t replace) {
  if (readOnly()) return;
  if (start < 0) {
    failed_ = true;
    return;
  }
  const auto at = static_cast<std::uint64_t>(start);
  // Equal sizes, or an edit that runs to the end of the file, shift nothing:
  // they stay overwrites, which commit() can do in place.
  // A malformed file can ask to replace up to 2^64 bytes: compared so that
  // no sum wraps.
  const std::uint64_t end = overlay_.length();
  const bool toEnd = at >= end || replace >= end - at;
  if (data.size() == replace || toEnd) {
    if (toEnd) overlay_.cut(std::min(at, end));
    writeAt(at, data.data(), data.size());
    position_ = static_cast<std::int64_t>(at + data.size());
    return;
  }
  rebuild(at, replace, data);
  position_ = static_cast<std::int64_t>(at + data.size());
}

void SafeStream::removeBlock(TagLib::offset_t start, size_t length) {
  if (readOnly() || length == 0 || start < 0) return;
  const auto at = static_cast<std::uint64_t>(start);
  if (at >= overlay_.length()) return;
  if (length >= overlay_.length() - at) {
    overlay_.cut(at);
    return;
  }
  rebuild(at, length, TagLib::ByteVector());
}

void SafeStream::truncate(TagLib::offset_t length) {
  if (readOnly() || length < 0 || failed_) return;
  const auto to = static_cast<std::uint64_t>(length);
  overlay_.cut(to);
  overlay_.extend(to);
}

// ---- The layered file ----------------------------------------------------

// Reads the logical file: the base, then the pending writes over it.
bool SafeStream::readAt(std::uint64_t offset, char* out, std::size_t n) {
  return overlay_.read(offset, out, n,
                       [this](std::uint64_t at, char* to, std::size_t count) { return readBase(at, to, count); });
}

bool SafeStream::readBase(std::uint64_t offset, char* out, std::size_t n) {
  if (n >= kCacheSize) {
    return base().read(offset, out, n) == static_cast<std::int64_t>(n);
  }
  const bool hit = offset >= cacheOffset_ && offset + n <= cacheOffset_ + cache_.size();
  if (!hit) {
    cache_.resize(kCacheSize);
    const std::int64_t got = base().read(offset, cache_.data(), kCacheSize);
    if (got < 0) {
      cache_.clear();
      return false;
    }
    cache_.resize(static_cast<std::size_t>(got));
    cacheOffset_ = offset;
    if (static_cast<std::size_t>(got) < n) return false;
  }
  std::memcpy(out, cache_.data() + (offset - cacheOffset_), n);
  return true;
}

// Records a write. A write past the end, leaving a gap, fails the save: the
// library does that only when a malformed file sends it looping over sizes
// it read from it.
void SafeStream::writeAt(std::uint64_t offset, const char* data, std::size_t n) {
  if (failed_) return;
  if (!overlay_.write(offset, data, n)) failed_ = true;
}

// An edit that shifts what follows it: `removed` bytes at `start` replaced by
// `added`. Made inside the rewritten copy when there is one, as pending
// writes when the tail is short (shiftsInPlace()), else by writing the file
// anew beside the old one, which stays untouched until commit() swaps the
// new one in.
void SafeStream::rebuild(std::uint64_t start, std::uint64_t removed, const TagLib::ByteVector& added) {
  if (failed_) return;
  if (temp_) {
    // Already working on a copy of our own: shift inside it, so the side
    // file never holds more than one copy of the audio.
    if (!shiftInCopy(start, removed, added)) failed_ = true;
    return;
  }
  const std::uint64_t end = overlay_.length();
  const std::uint64_t tailFrom = std::min(start + removed, end);
  if (shiftsInPlace(end - tailFrom, end)) {
    shiftInPlace(start, tailFrom, added);
    return;
  }
  if (!rewriteIntoCopy(start, tailFrom, added)) failed_ = true;
}

// Writes the logical file, with the bytes from `start` to `tailFrom`
// replaced by `added`, into a new side file, which the stream reads from
// then on. False, with no side file left, when that fails.
bool SafeStream::rewriteIntoCopy(std::uint64_t start, std::uint64_t tailFrom, const TagLib::ByteVector& added) {
  const std::uint64_t end = overlay_.length();
  const std::uint64_t newLength = start + added.size() + (end - tailFrom);
  PathString newPath;
  std::unique_ptr<File> out = createSideFile(newPath);
  if (!out) return false;
  auto drop = [&] {
    out.reset();
    fs_.remove(newPath);
  };
  bool ok = false;
  try {
    ok = out->reserve(newLength);
    std::vector<char> chunk;
    auto copy = [&](std::uint64_t from, std::uint64_t to, std::uint64_t at) {
      while (ok && from < to) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, to - from));
        chunk.resize(n);
        ok = readAt(from, chunk.data(), n) && out->write(at, chunk.data(), n);
        from += n;
        at += n;
      }
    };
    copy(0, start, 0);
    if (ok && !added.isEmpty()) ok = out->write(start, added.data(), added.size());
    copy(tailFrom, end, start + added.size());
  } catch (...) {
    drop();  // no memory for the copy: the half-made file must not stay
    throw;
  }
  if (!ok) {
    drop();
    return false;
  }
  temp_ = std::move(out);
  tempPath_ = std::move(newPath);
  overlay_.reset(newLength);
  cache_.clear();
  return true;
}

// True when moving the `tail` bytes after an edit costs less in place than
// rewriting the file of `length` bytes: a short tail (tags after the audio:
// the chunks of a WAV, an MP4's moov after its mdat) and a small part of
// the file, since an in-place move writes the tail twice (into the undo
// record, then into the file) where a rewrite writes the file once.
bool SafeStream::shiftsInPlace(std::uint64_t tail, std::uint64_t length) {
  return tail <= kShiftInPlaceMost && tail <= length / kShiftInPlaceShare;
}

// Turns the shift into pending writes: the new bytes and then the old tail,
// from the edit to the new end. commit() writes them in place with an undo
// record, like any overwrite.
void SafeStream::shiftInPlace(std::uint64_t start, std::uint64_t tailFrom, const TagLib::ByteVector& added) {
  const std::uint64_t end = overlay_.length();
  std::vector<char> tail(static_cast<std::size_t>(end - tailFrom));
  if (!readAt(tailFrom, tail.data(), tail.size())) {
    failed_ = true;
    return;
  }
  overlay_.cut(start);
  writeAt(start, added.data(), added.size());
  writeAt(start + added.size(), tail.data(), tail.size());
  shifted_ = true;
}

// The rewritten copy with `removed` bytes at `start` replaced by `added`:
// pending writes go into it first, then the bytes after the edit move, from
// the far end when they move out so none is overwritten before it is read.
bool SafeStream::shiftInCopy(std::uint64_t start, std::uint64_t removed, const TagLib::ByteVector& added) {
  File& copy = *temp_;
  if (!writeOverlay(copy)) return false;
  const std::uint64_t end = overlay_.length();
  const std::uint64_t tailFrom = std::min(start + removed, end);
  const std::uint64_t tailTo = start + added.size();
  const std::uint64_t newLength = tailTo + (end - tailFrom);
  if (newLength > end && !copy.reserve(newLength)) return false;
  std::vector<char> chunk;
  for (std::uint64_t done = 0; done < end - tailFrom;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, end - tailFrom - done));
    const std::uint64_t from = tailTo > tailFrom ? end - done - n : tailFrom + done;
    chunk.resize(n);
    if (copy.read(from, chunk.data(), n) != static_cast<std::int64_t>(n)) return false;
    if (!copy.write(from - tailFrom + tailTo, chunk.data(), n)) return false;
    done += n;
  }
  if (!added.isEmpty() && !copy.write(start, added.data(), added.size())) return false;
  if (newLength < end && !copy.truncate(newLength)) return false;
  overlay_.reset(newLength);
  cache_.clear();
  return true;
}

// ---- Saving --------------------------------------------------------------

bool SafeStream::changedOnDisk() {
  FileIdentity now;
  return !fs_.identity(path_, now) || now != known_;
}

// Writes the pending writes into `out` and gives it the logical length.
bool SafeStream::writeOverlay(File& out) {
  const std::uint64_t length = overlay_.length();
  if (length > overlay_.baseLength() && !out.reserve(length)) return false;
  for (const auto& [offset, bytes] : overlay_.extents()) {
    if (!out.write(offset, bytes.data(), bytes.size())) return false;
  }
  std::uint64_t size = 0;
  if (!out.size(size)) return false;
  return size == length || out.truncate(length);
}

// What an in-place commit is about to overwrite: the file's bytes under
// every pending write, and the new bytes beside them.
bool SafeStream::readUndo(UndoRecord& undo) {
  const std::uint64_t base = overlay_.baseLength();
  undo.oldLength = base;
  undo.newLength = overlay_.length();
  for (const auto& [offset, bytes] : overlay_.extents()) {
    if (offset >= base) break;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), base - offset));
    UndoRecord::Region region;
    region.offset = offset;
    region.before.resize(n);
    if (file_->read(offset, region.before.data(), n) != static_cast<std::int64_t>(n)) return false;
    region.after.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    // The library rewrites what it does not change (a size field, say):
    // such a write is no second place.
    if (region.after == region.before && offset + bytes.size() <= base) continue;
    undo.regions.push_back(std::move(region));
  }
  return true;
}

namespace {

// An in-place save that rewrites an MP3's ID3v1 tag (the last 128 bytes,
// "TAG" first) together with its ID3v2 tag: the old ID3v1 is put out of
// sight first and the new one written last, so at every moment the file
// holds one tag, or two that agree.
bool endsWithId3v1(const UndoRecord& undo) {
  if (undo.regions.size() < 2 || undo.oldLength != undo.newLength || undo.oldLength < 128) return false;
  const UndoRecord::Region& last = undo.regions.back();
  return last.offset == undo.oldLength - 128 && last.before.size() == 128 &&
         std::memcmp(last.before.data(), "TAG", 3) == 0 && std::memcmp(last.after.data(), "TAG", 3) == 0;
}

}  // namespace

// Overwrites the file in place. Writes to two or more places are ordered
// (a trailing ID3v1 tag) or recorded in the side file first, so a save
// killed between them is undone by the next open instead of leaving a file
// whose parts disagree; the record goes once every write is done.
bool SafeStream::commitInPlace() {
  UndoRecord undo;
  if (!readUndo(undo)) return false;
  if (!shifted_ && endsWithId3v1(undo)) {
    const char hidden[3] = {'\0', '\0', '\0'};
    if (!file_->write(undo.oldLength - 128, hidden, sizeof hidden)) return false;
    if (writeOverlay(*file_)) return true;
    rollback(undo);
    return false;
  }
  std::unique_ptr<File> record;
  PathString recordPath;
  auto dropRecord = [&] {
    if (!record) return;
    record.reset();
    fs_.remove(recordPath);
  };
  // A moved tail is one write over many bytes: a kill inside it must be
  // undone too.
  if (undo.regions.size() > 1 || shifted_) {
    record = createSideFile(recordPath);
    const std::vector<char> bytes = undo.encode();
    if (!record || !record->write(0, bytes.data(), bytes.size())) {
      dropRecord();
      return false;
    }
  }
  const bool ok = writeOverlay(*file_);
  if (!ok) rollback(undo);
  dropRecord();
  return ok;
}

bool SafeStream::commit() {
  if (failed_) {
    discard();
    return false;
  }
  const File* before = file_.get();
  if (!temp_) {
    if (!overlay_.changed()) return true;
    if (!commitInPlace()) {
      discard();
      return false;
    }
  } else {
    if (!writeOverlay(*temp_) || !temp_->sync() || !fs_.replace(tempPath_, target())) {
      discard();
      return false;
    }
    // The rename has happened: a failed folder sync cannot make the file
    // the old one again, so it fails nothing.
    fs_.syncFolder(target());
    file_ = std::move(temp_);
    tempPath_.clear();
  }
  moved_ = shifted_ || file_.get() != before || overlay_.length() != overlay_.baseLength();
  overlay_.reset(overlay_.length());
  cache_.clear();
  shifted_ = false;
  remember();
  return true;
}

// Puts back what an in-place write overwrote and restores the old length.
void SafeStream::rollback(const UndoRecord& undo) {
  for (const UndoRecord::Region& r : undo.regions) file_->write(r.offset, r.before.data(), r.before.size());
  std::uint64_t size = 0;
  if (file_->size(size) && size != undo.oldLength) file_->truncate(undo.oldLength);
}

// The side file for this save. One already there is a killed save's (dealt
// with, then made anew) or a running save's (this save then fails).
std::unique_ptr<File> SafeStream::createSideFile(PathString& sidePath) {
  std::unique_ptr<File> side = fs_.createSide(target(), sidePath);
  if (side) return side;
  recoverLeftover(fs_, target());
  return fs_.createSide(target(), sidePath);
}

// A side file of `path` that no save holds was left by a killed one. A
// rewritten copy goes. An undo record of an in-place save is applied when
// the file still holds only what that save found or wrote, and then goes;
// an incomplete record means the save had written nothing yet.
void SafeStream::recoverLeftover(FileSystem& fs, const PathString& path) {
  PathString sidePath;
  std::unique_ptr<File> side = fs.openSide(path, sidePath);
  if (!side) return;
  std::vector<char> head(16);
  const std::int64_t got = side->read(0, head.data(), head.size());
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::uint64_t size = 0;
  if (UndoRecord::looksLikeOne(head) && side->size(size) && size <= kMaxUndoRecord) {
    std::vector<char> bytes(static_cast<std::size_t>(size));
    UndoRecord undo;
    std::unique_ptr<File> file = fs.open(path);
    std::uint64_t length = 0;
    if (side->read(0, bytes.data(), bytes.size()) == static_cast<std::int64_t>(size) && undo.decode(bytes) && file &&
        file->writable() && file->size(length) && undo.matches(length, [&](std::uint64_t at, char* out, std::size_t n) {
          return file->read(at, out, n) == static_cast<std::int64_t>(n);
        })) {
      for (const UndoRecord::Region& r : undo.regions) file->write(r.offset, r.before.data(), r.before.size());
      if (length != undo.oldLength) file->truncate(undo.oldLength);
    }
  }
  side.reset();
  fs.remove(sidePath);
}

// Drops pending changes, and the rewritten copy if any; the stream reads the
// file on disk again.
void SafeStream::discard() {
  std::uint64_t base = overlay_.baseLength();
  if (temp_) {
    temp_.reset();
    fs_.remove(tempPath_);
    tempPath_.clear();
    if (!file_->size(base)) base = known_.size;
  }
  overlay_.reset(base);
  cache_.clear();
  failed_ = false;
  shifted_ = false;
}

void SafeStream::remember() {
  if (!file_->identity(known_)) known_ = FileIdentity{};
}

}  // namespace sonomark
