// libFuzzer target for one format family (SONOMARK_FUZZ_FAMILY names it;
// its extensions come from the tag layer's table). The first input byte is
// a header: its low three bits pick the extension the file is named with,
// its high five bits pick one or two of the sets of fuzz_sets.h (planFor).
// The rest is the file, served from memory, opened, every field, every key
// and every picture read, then the chosen sets made, then one picture set. Two sets at most keep an input near a
// millisecond, so a campaign reaches millions; across inputs every set, and every set after another, is tried. A
// finding is any crash, leak, sanitizer report or time-out, and any of these (each aborts with a line saying which):
//  - the first save succeeded but wrote other bytes than the same save
//    (the library's, with room kept as the handle keeps it) makes on
//    TagLib's own in-memory stream;
//  - a save failed but changed the file, or a failed open did;
//  - after a save, a fresh handle does not read the value written (for the
//    picture set: the picture, bytes and all, among the file's pictures);
//  - the file grew by more than its new tags and a bound;
//  - a side file stayed beside the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tbytevectorstream.h>

#include "fuzz_sets.h"
#include "memory_file_system.h"
#include "tag/audio_extensions.h"
#include "tag/formats/room.h"
#include "tag/tag_field.h"
#include "tag/tag_handle.h"

namespace {

using sonomark::TagField;
using sonomark::TagHandle;
using sonomark::TagStatus;
using sonomark::fuzz::MemoryFileSystem;
using Bytes = MemoryFileSystem::Bytes;

constexpr const char* kFamily = SONOMARK_FUZZ_FAMILY;
// Room a save may add beyond the values themselves: padding (FLAC adds 4096,
// ID3v2 and MP4 round up), headers, a second tag type.
constexpr std::size_t kGrowth = 64 * 1024;

// The family's extensions in table order: the header byte indexes them.
const std::vector<std::string>& extensions() {
  static const std::vector<std::string> list = sonomark::familyExtensions(kFamily);
  return list;
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "fuzz_%s: %s\n", kFamily, what);
  std::abort();
}

// TagLib's in-memory stream under the file's name, so the library picks the
// same format. Its insert and remove overrun their buffer on edits that
// reach past the end (only malformed files cause them); those are done as
// a real file and our stream do them: cut at the edit, then write.
class NamedStream final : public TagLib::ByteVectorStream {
 public:
  NamedStream(const TagLib::ByteVector& data, std::string name) : ByteVectorStream(data), name_(std::move(name)) {}
  TagLib::FileName name() const override { return name_.c_str(); }
  void insert(const TagLib::ByteVector& bytes, TagLib::offset_t start, size_t replace) override {
    // Compared unsigned: a malformed file can ask to replace 2^64 - 1 bytes.
    if (start >= 0 && start < length() && replace < static_cast<std::uint64_t>(length() - start)) {
      ByteVectorStream::insert(bytes, start, replace);
      return;
    }
    if (start < 0) return;
    truncate(std::min(start, length()));
    seek(start);
    writeBlock(bytes);
  }
  void removeBlock(TagLib::offset_t start, size_t count) override {
    if (start < 0 || start >= length() || count == 0) return;
    if (count >= static_cast<std::uint64_t>(length() - start)) {
      truncate(start);
      return;
    }
    ByteVectorStream::removeBlock(start, count);
  }

 private:
  std::string name_;
};

using Set = sonomark::fuzz::FuzzSet;

bool isText(TagField f) { return sonomark::tagFieldInfo(f).kind == sonomark::FieldKind::Text; }

// What the library itself makes of `set` on `input`, done as the handle does
// it (clear, then set, then the save that keeps room); empty when it does
// not save.
Bytes librarySave(const Bytes& input, const std::string& name, const Set& set) {
  NamedStream stream(TagLib::ByteVector(input.data(), static_cast<unsigned int>(input.size())), name);
  {
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.tag()) return {};
    const sonomark::TagFieldInfo& row = sonomark::tagFieldInfo(set.field);
    if (isText(set.field)) {
      row.setText(*ref.tag(), TagLib::String());
      row.setText(*ref.tag(), TagLib::String(set.text, TagLib::String::UTF8));
    } else {
      row.setNumber(*ref.tag(), 0);
      row.setNumber(*ref.tag(), set.number);
    }
    if (!sonomark::saveKeepingRoom(*ref.file())) return {};
  }
  const TagLib::ByteVector* out = stream.data();
  return Bytes(out->data(), out->data() + out->size());
}

// The sets header plan `p` (0 to 31) makes, as indexes into fuzzSets(): one
// set for 0 to 8, else a set and one of the three after it.
std::vector<std::size_t> planFor(unsigned p) {
  const std::size_t n = sonomark::fuzz::fuzzSets().size();
  std::vector<std::size_t> plan{p % n};
  if (p >= n) plan.push_back((p % n + p / n) % n);
  return plan;
}

// A fresh handle on the file reads what `set` wrote; says what it read when not.
bool readsBack(MemoryFileSystem& fs, const std::string& path, const Set& set) {
  TagHandle fresh(fs);
  if (!fresh.openFile(path.c_str())) {
    std::fprintf(stderr, "fuzz_%s: %s: the saved file does not open\n", kFamily, path.c_str());
    return false;
  }
  const char* name = sonomark::tagFieldInfo(set.field).name;
  if (isText(set.field)) {
    std::string got;
    if (fresh.getText(set.field, got) == TagStatus::Ok && got == set.text) return true;
    std::fprintf(stderr, "fuzz_%s: %s: %s reads '%.40s', written '%.40s'\n", kFamily, path.c_str(), name, got.c_str(),
                 set.text.c_str());
    return false;
  }
  std::uint32_t got = 1;
  if (fresh.getNumber(set.field, got) == TagStatus::Ok && got == set.number) return true;
  std::fprintf(stderr, "fuzz_%s: %s: %s reads %u, written %u\n", kFamily, path.c_str(), name, got, set.number);
  return false;
}

void readEveryField(const TagHandle& handle) {
  for (const sonomark::TagFieldInfo& row : sonomark::tagFields()) {
    std::string text;
    std::uint32_t number = 0;
    if (row.kind == sonomark::FieldKind::Text) {
      handle.getText(row.field, text);
    } else {
      handle.getNumber(row.field, number);
    }
  }
}

void readEveryKeyAndPicture(const TagHandle& handle) {
  std::vector<std::pair<std::string, std::vector<std::string>>> keys;
  handle.properties(keys);
  std::vector<sonomark::PictureInfo> pictures;
  if (handle.pictures(pictures) != TagStatus::Ok) return;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    sonomark::PictureInfo info;
    TagLib::ByteVector data;
    if (handle.picture(i, info, data) == TagStatus::Ok && data.size() != info.size) finding("a picture's size lies");
  }
}

// A front cover of `size` bytes, a JPEG by its first bytes.
TagLib::ByteVector cover(std::size_t size) {
  TagLib::ByteVector bytes(static_cast<unsigned int>(size), 'c');
  std::memcpy(bytes.data(), "\xFF\xD8\xFF\xE0", 4);
  return bytes;
}

// One picture set: a front cover whose size the input's length picks (a
// few bytes to past the ID3v2 padding), checked as makeSet() checks a
// field and read back by a fresh handle.
void makePictureSet(TagHandle& handle, MemoryFileSystem& fs, const std::string& path, std::size_t inputSize) {
  const Bytes before = *fs.get(path);
  const TagLib::ByteVector picture = cover(16 + (inputSize * 37) % 3000);
  const TagStatus status = handle.setPicture(picture, 3, inputSize % 3 ? "" : "cover");
  const Bytes* after = fs.get(path);
  if (!after) finding("the file is gone");
  if (fs.count() != 1) finding("a side file stayed beside the file");
  if (status != TagStatus::Ok) {
    if (*after != before) finding("a failed picture set changed the file");
    return;
  }
  if (after->size() > before.size() + 4 * picture.size() + kGrowth + before.size() / 32) {
    finding("the file grew past its new picture and a bound");
  }
  TagHandle fresh(fs);
  std::vector<sonomark::PictureInfo> pictures;
  if (!fresh.openFile(path.c_str()) || fresh.pictures(pictures) != TagStatus::Ok) {
    finding("the file saved with a picture does not open");
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    sonomark::PictureInfo info;
    TagLib::ByteVector data;
    if (pictures[i].type == 3 && fresh.picture(i, info, data) == TagStatus::Ok && data == picture) return;
  }
  finding("a fresh handle does not read the picture written");
}

// Makes `set` through the handle and checks what the save left on the
// file system; `first` compares its bytes with the library's own save too.
// False when the save failed (and so left the file as it was).
bool makeSet(TagHandle& handle, MemoryFileSystem& fs, const std::string& path, const Set& set, bool first) {
  const Bytes before = *fs.get(path);
  const TagStatus status =
      isText(set.field) ? handle.setText(set.field, set.text.c_str()) : handle.setNumber(set.field, set.number);
  const Bytes* after = fs.get(path);
  if (!after) finding("the file is gone");
  if (fs.count() != 1) finding("a side file stayed beside the file");
  if (status != TagStatus::Ok) {
    if (*after != before) finding("a failed save changed the file");
    return false;
  }
  if (first && *after != librarySave(before, path, set)) {
    finding("the first save wrote other bytes than the library's");
  }
  return true;
}

}  // namespace

// Refuses to run a family the table does not fill: three header bits reach
// eight extensions at most. With --extensions, prints them one a line, in
// the order the header byte indexes them, and exits (tools/fuzz.sh seeds
// each family from that).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (extensions().empty() || extensions().size() > 8) {
    std::fprintf(stderr, "fuzz_%s: the tag layer's table gives this family %zu extensions, not 1 to 8\n", kFamily,
                 extensions().size());
    std::exit(1);
  }
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp((*argv)[i], "--extensions") != 0) continue;
    for (const std::string& ext : extensions()) std::printf("%s\n", ext.c_str());
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string path = "/in/song." + extensions()[(data[0] & 7u) % extensions().size()];
  const Bytes input(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);

  static MemoryFileSystem fs;
  fs.clear();
  fs.put(path, input);
  TagHandle handle(fs);
  // The input's length picks the save's way for multi-place sets (a record,
  // or not durable the ordered MP3 path), so the kept corpus reaches both
  // with no new header bit.
  handle.setDurable(size % 2 == 0);
  if (!handle.openFile(path.c_str())) {
    if (*fs.get(path) != input) finding("a failed open changed the file");
    return 0;
  }
  readEveryField(handle);
  readEveryKeyAndPicture(handle);
  std::size_t added = 0;
  bool first = true;
  for (std::size_t index : planFor(data[0] >> 3)) {
    const Set& set = sonomark::fuzz::fuzzSets()[index];
    if (!makeSet(handle, fs, path, set, first)) break;
    first = false;
    added += set.text.size() + 16;
    // Text in UTF-16 in two tags, padding, and a share of the file.
    if (fs.get(path)->size() > input.size() + 8 * added + kGrowth + input.size() / 32) {
      finding("the file grew past its new tags and a bound");
    }
    if (!readsBack(fs, path, set)) finding("a fresh handle does not read the value written");
  }
  makePictureSet(handle, fs, path, size);
  return 0;
}
