// The new ASF header is made by the library's own save on a copy of the
// header alone, in memory; its padding object is then sized here and the
// whole header written over the old one, in one piece.
#include "tag/formats/asf_room.h"

#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/tbytevectorstream.h>

#include "tag/formats/ogg_room.h"

namespace sonomark {
namespace {

// The Padding Object: a dummy object in the Header Object, there so that
// the objects beside it can change size without moving the data.
const TagLib::ByteVector kPaddingGuid("\x74\xD4\x06\x18\xDF\xCA\x09\x45\xA4\xBA\x9A\xAB\xCB\x96\xAA\xE8", 16);
constexpr std::uint64_t kHeaderStart = 30;  // GUID, size, object count, two reserved bytes
constexpr std::uint64_t kObjectStart = 24;  // GUID, size
// The largest header read into memory: far above any tag the plug-in writes.
constexpr std::uint64_t kHeaderMost = 64 * 1024 * 1024;

void copyTag(const TagLib::ASF::Tag& from, TagLib::ASF::Tag& to) {
  const TagLib::ASF::AttributeListMap old = to.attributeListMap();
  for (const auto& [key, values] : old) to.removeItem(key);
  for (const auto& [key, values] : from.attributeListMap()) to.setAttribute(key, values);
  to.setTitle(from.title());
  to.setArtist(from.artist());
  to.setCopyright(from.copyright());
  to.setComment(from.comment());
  to.setRating(from.rating());
}

// The header `h` without its padding objects: the objects in order and
// their count; false when they do not fit in it.
bool withoutPadding(const TagLib::ByteVector& h, TagLib::ByteVector& objects, unsigned int& count) {
  const std::uint64_t stated = h.toLongLong(16, false);
  const unsigned int total = h.toUInt(24, false);
  if (stated != h.size()) return false;
  std::uint64_t at = kHeaderStart;
  for (unsigned int i = 0; i < total; ++i) {
    if (at + kObjectStart > h.size()) return false;
    const std::uint64_t size = h.toLongLong(static_cast<unsigned int>(at + 16), false);
    if (size < kObjectStart || size > h.size() - at) return false;
    const TagLib::ByteVector object = h.mid(static_cast<unsigned int>(at), static_cast<unsigned int>(size));
    if (object.mid(0, 16) != kPaddingGuid) {
      objects.append(object);
      ++count;
    }
    at += size;
  }
  return at == h.size();
}

}  // namespace

std::uint32_t asfRoomFor(std::uint64_t length) { return oggRoomFor(length); }

std::optional<bool> saveAsfKeepingRoom(TagLib::File& file) {
  auto* asf = dynamic_cast<TagLib::ASF::File*>(&file);
  if (!asf || !asf->tag()) return std::nullopt;
  if (file.readOnly() || !file.isValid()) return false;
  // A header that is not what it claims to be (a size past the end of the
  // file, objects past the header) goes to the library's save, which the
  // checks after it guard as for any file.
  file.seek(16);
  const TagLib::ByteVector sizeField = file.readBlock(8);
  if (sizeField.size() != 8) return file.save();
  const std::uint64_t oldSize = sizeField.toLongLong(false);
  if (oldSize < kHeaderStart || oldSize > kHeaderMost || oldSize > static_cast<std::uint64_t>(file.length())) {
    return file.save();
  }
  file.seek(0);
  TagLib::ByteVectorStream scratch(file.readBlock(static_cast<unsigned int>(oldSize)));
  TagLib::ASF::File copy(&scratch, false);
  if (!copy.isValid() || !copy.tag()) return file.save();
  copyTag(*asf->tag(), *copy.tag());
  TagLib::ByteVector objects;
  unsigned int count = 0;
  if (!copy.save() || !withoutPadding(*scratch.data(), objects, count)) return file.save();
  const std::uint64_t bare = kHeaderStart + objects.size();
  const std::uint64_t length = static_cast<std::uint64_t>(file.length());
  std::uint64_t padding = asfRoomFor(length);
  if (bare + kObjectStart <= oldSize && oldSize - bare <= oggRoomKeptMost(length)) padding = oldSize - bare;
  TagLib::ByteVector out = scratch.data()->mid(0, 16);
  out.append(TagLib::ByteVector::fromLongLong(static_cast<long long>(bare + padding), false));
  out.append(TagLib::ByteVector::fromUInt(count + 1, false));
  out.append(scratch.data()->mid(28, 2));
  out.append(objects);
  out.append(kPaddingGuid);
  out.append(TagLib::ByteVector::fromLongLong(static_cast<long long>(padding), false));
  out.resize(static_cast<unsigned int>(bare + padding), '\0');
  file.insert(out, 0, static_cast<std::size_t>(oldSize));
  return true;
}

}  // namespace sonomark
