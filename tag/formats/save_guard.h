// Checks around the library's save: before it, for layouts and values on
// which its save is known to go wrong; after it, before the new bytes reach
// the disk, for saves that did. Kept apart from the handle: most look
// inside one format.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <taglib/taglib.h>
#include <taglib/tstring.h>

#include "tag/tag_field.h"

#include "tag/pictures/tag_pictures.h"

namespace TagLib {
class File;
class FileRef;
class IOStream;
class String;
class StringList;
class Tag;
}  // namespace TagLib

namespace sonomark {

// The seven fields as a tag gives them, by their row in tagFields(): the
// text of a text row, the number of a number row (the other one unset).
struct FieldValues {
  std::array<TagLib::String, kTagFieldCount> text;
  std::array<unsigned int, kTagFieldCount> number{};
};
FieldValues fieldValues(const TagLib::Tag& tag);
// `values` with the row of `field` as `tag` gives it.
void updateField(FieldValues& values, const TagLib::Tag& tag, TagField field);

// False when saving `file` would make the library loop over counts the file
// claims but does not hold (an MP4 chunk-offset table longer than its atom
// makes it write billions of entries), write over the audio (an MP4 atom
// reaching past its parent), or write where the file's own header cannot
// point (a RIFF or AIFF file larger than its 32-bit size field can state:
// the library would add its tag chunk inside the audio), or write over the
// audio's header (an Ogg FLAC stream with no comment packet: the library
// puts the new comment in place of the stream's first packet).
bool layoutSavable(TagLib::File& file);

// False when `file` (as the stream now shows it) is larger than its format
// can state: a RIFF or AIFF file past its 32-bit size field.
bool sizeStatable(TagLib::File& file);

// False when the library's save left `file` (as the stream now shows it)
// larger than its format can state (a RIFF or AIFF file that grew past its
// 32-bit size field), or grown from `before` bytes by far more than `tag`,
// the tag it wrote, can take: every text field in UTF-16, in two tags,
// with padding (a malformed ASF file grew from 1 KB to 659 KB on a title).
// The save must then not be committed.
bool savedSizeFits(TagLib::File& file, TagLib::offset_t before, const TagLib::Tag& tag);
// As above, for a tag that holds `saved`, and `written` characters besides
// in the keys the set wrote (writtenCharacters()): a long LYRICS value
// explains as much growth as a long comment.
bool savedSizeFits(TagLib::File& file, TagLib::offset_t before, const FieldValues& saved, std::uint64_t written = 0);
// The characters a set of `key` to `values` writes, the key's name once per value.
std::uint64_t writtenCharacters(const TagLib::String& key, const TagLib::StringList& values);

// As above, with room besides for the pictures of a picture set: each in
// the largest form a tag keeps it in (base64 in a Vorbis comment) and
// again where a format keeps two tags.
bool savedSizeFits(TagLib::File& file, TagLib::offset_t before, const FieldValues& saved, const PictureList& pictures);

// True when the bytes the library's save left in `stream` (not yet on disk)
// open again as audio and read, through a fresh parse, as the seven fields
// of `saved`, the tag the library meant to write. On some malformed files
// the library writes a tag where it does not read one (found by fuzzing
// Speex streams): such a save must fail rather than report a value the file
// does not hold. Asked on every save: a later save of a layout that read
// back once can still go wrong (one of the Speex streams did).
bool savedReadsBack(TagLib::IOStream& stream, const TagLib::Tag& saved);

// As above, and the fresh parse also holds `values` under the property
// `key` (readProperties()): a set of one key fails when the key does not
// read back as the library holds it after the save.
bool savedReadsBack(TagLib::IOStream& stream, const TagLib::Tag& saved, const TagLib::String& key,
                    const TagLib::StringList& values);

// As the first form, and the fresh parse also holds `pictures` and no
// other picture (samePictures(): types, descriptions and every byte), the
// list a picture set meant to write.
bool savedPicturesReadBack(TagLib::IOStream& stream, const TagLib::Tag& saved, const PictureList& pictures);

// The read-back the three above make, keeping what it read: the fresh parse
// of `stream` (audio included, as an open takes it) when it holds the seven
// fields `saved`, with `key` `values` under that key, and with `pictures`
// those pictures and no other; null when it does not. Once the pending
// bytes are committed it is a read of the file as it is on disk, and can
// stand for the library's picture of it.
std::unique_ptr<TagLib::FileRef> readBack(TagLib::IOStream& stream, const FieldValues& saved,
                                          const TagLib::String* key = nullptr,
                                          const TagLib::StringList* values = nullptr,
                                          const PictureList* pictures = nullptr);

// True when the bytes in `stream` read back as audio with every field of
// `saved` but the one the property `key` is, and not with `values` under
// `key`: the save wrote what it could, but the format cannot hold the key
// so (too many values, a number past its width). Asked only once the
// read-back failed.
bool onlyKeyDiffers(TagLib::IOStream& stream, const FieldValues& saved, const TagLib::String& key,
                    const TagLib::StringList& values);

// False when `file`'s format cannot hold `value` in a field: an ASF text
// field counts its bytes in 16 bits, and the library writes a longer one cut.
bool textFits(TagLib::File& file, const TagLib::String& value);

}  // namespace sonomark
