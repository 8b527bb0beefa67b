/*
 * Decides whether the library may save a file and whether what it wrote can be kept. Before a
 * save, layoutSavable() and textFits() refuse what the format or the library cannot take; after
 * it, the savedSizeFits() forms bound the growth, and readBack() parses the stream afresh and
 * compares it with what was meant. The comparisons walk tagFields(), whose field value indexes
 * both arrays of FieldValues. onlyKeyDiffers() parses once more to tell a key that did not hold
 * from a wider failure.
 */
#include "tag/formats/save_guard.h"

#include <cstdint>

#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>
#include <taglib/oggflacfile.h>
#include <taglib/rifffile.h>
#include <taglib/tag.h>

#include "tag/tag_field.h"
#include "tag/tag_properties.h"

namespace sonomark {
namespace {

// Every atom must lie inside its parent: the library sizes the padding it
// writes from these lengths.
bool atomsNest(const TagLib::MP4::AtomList& list, TagLib::offset_t from, TagLib::offset_t to) {
  for (const TagLib::MP4::Atom* atom : list) {
    // The end is tested by subtraction, since offset + length could overflow on a huge stated
    // length. In a parent ending at 200, an atom at 150 of length 60 fails, as 150 > 140.
    if (atom->length() < 8 || atom->offset() < from || atom->offset() > to - atom->length()) return false;
    if (!atomsNest(atom->children(), atom->offset(), atom->offset() + atom->length())) return false;
  }
  return true;
}

// Every chunk-offset table must fit in its atom: 16 bytes of header, then
// `count` entries of 4 (stco) or 8 (co64) bytes.
bool offsetTablesFit(TagLib::MP4::File& file) {
  TagLib::MP4::Atoms atoms(&file);
  if (!atomsNest(atoms.atoms(), 0, file.length())) return false;
  TagLib::MP4::Atom* moov = atoms.find("moov");
  if (!moov) return true;
  for (const char* name : {"stco", "co64"}) {
    // The second letter tells the two apart: 't' in stco, 'o' in co64. The 64-bit type keeps the
    // product below from wrapping on a large 32-bit count.
    const unsigned long long entry = name[1] == 't' ? 4 : 8;
    for (TagLib::MP4::Atom* atom : moov->findall(name, true)) {
      if (atom->length() < 16) return false;
      file.seek(atom->offset() + 12);
      const TagLib::ByteVector count = file.readBlock(4);
      if (count.size() != 4) return false;
      // A 40-byte stco atom has room for 6 entries (16 + 4 * 6 = 40); a count of 7 needs 44 and
      // fails.
      if (16 + entry * count.toUInt() > static_cast<unsigned long long>(atom->length())) return false;
    }
  }
  return true;
}

// What a save may add beyond its text: headers, a new tag type beside the
// old, padding (FLAC's is 4 KiB, ID3v2 and MP4 round theirs up).
constexpr std::uint64_t kGrowthHeadroom = 64 * 1024;

// RIFF and AIFF files state their size, less the 8-byte header, in 32 bits.
bool riffSizeFits(TagLib::File& file) {
  if (!dynamic_cast<TagLib::RIFF::File*>(&file)) return true;
  const TagLib::offset_t length = file.length();
  // The test against 8 comes first because the unsigned subtraction would wrap on a shorter file.
  // The largest length that passes is 4294967303.
  return length >= 8 && static_cast<std::uint64_t>(length) - 8 <= UINT32_MAX;
}

}  // namespace

bool sizeStatable(TagLib::File& file) { return riffSizeFits(file); }

bool layoutSavable(TagLib::File& file) {
  if (auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*>(&file)) return oggFlac->hasXiphComment();
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) return offsetTablesFit(*mp4);
  return riffSizeFits(file);
}

FieldValues fieldValues(const TagLib::Tag& tag) {
  FieldValues out;
  for (const TagFieldInfo& row : tagFields()) updateField(out, tag, row.field);
  return out;
}

void updateField(FieldValues& values, const TagLib::Tag& tag, TagField field) {
  const TagFieldInfo& row = tagFieldInfo(field);
  const auto i = static_cast<std::size_t>(field);
  if (row.kind == FieldKind::Text) {
    values.text[i] = row.getText(tag);
  } else {
    values.number[i] = row.getNumber(tag);
  }
}

bool savedSizeFits(TagLib::File& file, TagLib::offset_t before, const TagLib::Tag& tag) {
  return savedSizeFits(file, before, fieldValues(tag));
}

bool savedSizeFits(TagLib::File& file, TagLib::offset_t before, const FieldValues& saved, std::uint64_t written) {
  if (!riffSizeFits(file)) return false;
  std::uint64_t text = written;
  for (const TagLib::String& value : saved.text) text += value.size();
  const auto was = static_cast<std::uint64_t>(before < 0 ? 0 : before);
  // Each character counts 8 bytes, and 1/64 of the old length is allowed besides: a 6400000-byte
  // file with 100 characters of text may grow by 65536 + 800 + 100000 = 166336 bytes.
  const std::uint64_t room = kGrowthHeadroom + 8 * text + was / 64;
  return static_cast<std::uint64_t>(file.length()) <= was + room;
}

std::uint64_t writtenCharacters(const TagLib::String& key, const TagLib::StringList& values) {
  std::uint64_t n = 0;
  for (const TagLib::String& value : values) n += key.size() + value.size();
  return n;
}

bool savedSizeFits(TagLib::File& file, TagLib::offset_t before, const FieldValues& saved, const PictureList& pictures) {
  TagLib::offset_t room = 0;
  for (const TagLib::VariantMap& picture : pictures) {
    const PictureInfo info = pictureInfo(picture);
    // Multiplied before it is divided, to lose little to rounding: a 3000-byte image with a
    // 10-character type and no description gives 2 * 3074 * 4 / 3 = 8197.
    room += static_cast<TagLib::offset_t>(2 * (info.size + info.mimeType.size() + 2 * info.description.size() + 64) *
                                          4 / 3);
  }
  // A negative length becomes 0 before the room is added, or it would eat into that room.
  return savedSizeFits(file, (before < 0 ? 0 : before) + room, saved);
}

// The result reads from `stream` without owning it, so the stream must outlive it. A non-null
// `key` needs its `values` with it.
std::unique_ptr<TagLib::FileRef> readBack(TagLib::IOStream& stream, const FieldValues& saved, const TagLib::String* key,
                                          const TagLib::StringList* values, const PictureList* pictures) {
  // Some readers start where the stream stands, as on a file just opened.
  stream.seek(0);
  // With its audio, as an open takes it: a save after which the file would
  // no longer open (seen on malformed FLAC, MP4 and WAV files) fails too.
  auto fresh = std::make_unique<TagLib::FileRef>(&stream, true, TagLib::AudioProperties::Average);
  const TagLib::Tag* tag = fresh->isNull() ? nullptr : fresh->tag();
  const TagLib::AudioProperties* audio = fresh->isNull() ? nullptr : fresh->audioProperties();
  if (!tag || !audio || audio->sampleRate() <= 0) return nullptr;
  for (const TagFieldInfo& row : tagFields()) {
    const auto i = static_cast<std::size_t>(row.field);
    const bool same =
        row.kind == FieldKind::Text ? row.getText(*tag) == saved.text[i] : row.getNumber(*tag) == saved.number[i];
    if (!same) return nullptr;
  }
  // An absent key reads as an empty list, so the removal of a key is confirmed with empty
  // `values`.
  if (key && !(readProperties(*fresh->file()).value(*key) == *values)) return nullptr;
  if (pictures && !samePictures(readPictures(*fresh->file()), *pictures)) return nullptr;
  return fresh;
}

bool onlyKeyDiffers(TagLib::IOStream& stream, const FieldValues& saved, const TagLib::String& key,
                    const TagLib::StringList& values) {
  stream.seek(0);
  TagLib::FileRef fresh(&stream, true, TagLib::AudioProperties::Average);
  const TagLib::Tag* tag = fresh.isNull() ? nullptr : fresh.tag();
  const TagLib::AudioProperties* audio = fresh.isNull() ? nullptr : fresh.audioProperties();
  if (!tag || !audio || audio->sampleRate() <= 0) return false;
  for (const TagFieldInfo& row : tagFields()) {
    // The key's own field is expected to differ, so its row is left out; uppercasing makes the
    // caller's spelling of the key irrelevant.
    if (key.upper() == TagLib::String(row.propertyKey)) continue;
    const auto i = static_cast<std::size_t>(row.field);
    const bool same =
        row.kind == FieldKind::Text ? row.getText(*tag) == saved.text[i] : row.getNumber(*tag) == saved.number[i];
    if (!same) return false;
  }
  // If the key did read back, the failure lies elsewhere and the answer is false.
  return !(readProperties(*fresh.file()).value(key) == values);
}

bool savedReadsBack(TagLib::IOStream& stream, const TagLib::Tag& saved) {
  return readBack(stream, fieldValues(saved)) != nullptr;
}

bool savedReadsBack(TagLib::IOStream& stream, const TagLib::Tag& saved, const TagLib::String& key,
                    const TagLib::StringList& values) {
  return readBack(stream, fieldValues(saved), &key, &values) != nullptr;
}

bool savedPicturesReadBack(TagLib::IOStream& stream, const TagLib::Tag& saved, const PictureList& pictures) {
  return readBack(stream, fieldValues(saved), nullptr, nullptr, &pictures) != nullptr;
}

bool textFits(TagLib::File& file, const TagLib::String& value) {
  if (!dynamic_cast<TagLib::ASF::File*>(&file)) return true;
  // Counted in bytes, not characters: 32766 UTF-16 units take 65532 + 2 bytes and fit, 32767 take
  // 65536 and do not.
  return value.data(TagLib::String::UTF16LE).size() + 2 <= 0xFFFF;  // with its terminator
}

}  // namespace sonomark
