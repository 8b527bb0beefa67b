#include "tag/pictures/tag_pictures.h"

#include <utility>
#include <vector>

#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/oggflacfile.h>
#include <taglib/tpicturetype.h>
#include <taglib/xiphcomment.h>

#include "tag/pictures/image_kind.h"

namespace sonomark {
namespace {

const TagLib::String kPictureKey = "PICTURE";
// The keys of one picture, made once: a key from a literal is a new string
// each time, and a listing asks four of each picture.
const TagLib::String kDataKey = "data";
const TagLib::String kMimeTypeKey = "mimeType";
const TagLib::String kDescriptionKey = "description";
const TagLib::String kPictureTypeKey = "pictureType";

// A FLAC metadata block states its length in 24 bits.
constexpr std::uint64_t kLargestFlacBlock = 0xFFFFFF;
// An ID3v2 tag states its size in 28 bits; room left for its other frames.
constexpr std::uint64_t kLargestPictureTotal = (1u << 28) - (1u << 20);
constexpr int kPictureTypes = 21;

std::string toUtf8(const TagLib::String& s) { return s.isEmpty() ? std::string() : s.to8Bit(true); }

// The bytes a FLAC picture block holds: type, two counted texts, four
// numbers, the counted data.
std::uint64_t flacBlockSize(const TagLib::VariantMap& picture) {
  const PictureInfo info = pictureInfo(picture);
  return 32 + info.mimeType.size() + info.description.size() + info.size;
}

bool fitsFormat(const TagLib::File& file, const PictureList& wanted) {
  std::uint64_t total = 0;
  for (const TagLib::VariantMap& picture : wanted) total += pictureInfo(picture).size;
  if (total > kLargestPictureTotal) return false;
  if (dynamic_cast<const TagLib::FLAC::File*>(&file)) {
    for (const TagLib::VariantMap& picture : wanted) {
      if (flacBlockSize(picture) > kLargestFlacBlock) return false;
    }
  }
  return true;
}

// Ogg FLAC keeps its pictures in the comment, itself one metadata block:
// asked after the change, of the comment the save would write.
bool fitsAfterChange(TagLib::File& file) {
  auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*>(&file);
  return !oggFlac || !oggFlac->tag() || oggFlac->tag()->render(false).size() <= kLargestFlacBlock;
}

bool sameMetadata(const PictureInfo& a, const PictureInfo& b) {
  return a.size == b.size && a.type == b.type && a.mimeType == b.mimeType && a.description == b.description;
}

}  // namespace

PictureList readPictures(const TagLib::File& file) { return file.complexProperties(kPictureKey); }

PictureInfo pictureInfo(const TagLib::VariantMap& picture) {
  PictureInfo info;
  TagLib::ByteVector data;  // shares the library's bytes
  // One pass over the picture's few entries instead of a lookup per key.
  for (const auto& [key, value] : picture) {
    if (key == kDataKey) {
      data = value.value<TagLib::ByteVector>();
    } else if (key == kMimeTypeKey) {
      info.mimeType = toUtf8(value.value<TagLib::String>());
    } else if (key == kDescriptionKey) {
      info.description = toUtf8(value.value<TagLib::String>());
    } else if (key == kPictureTypeKey) {
      info.type = TagLib::Utils::pictureTypeFromString(value.value<TagLib::String>());
    }
  }
  info.size = data.size();
  // The APE tag keeps no type; an MP4 cover of no known kind reads "image/".
  // Only then are the first bytes looked at.
  if (info.mimeType.empty() || info.mimeType.back() == '/') {
    const char* sniffed = imageMimeType(std::as_const(data).data(), data.size());
    info.mimeType = sniffed ? sniffed : "";
  }
  return info;
}

TagLib::ByteVector pictureData(const TagLib::VariantMap& picture) {
  return picture.value(kDataKey).value<TagLib::ByteVector>();
}

TagLib::VariantMap makePicture(const TagLib::ByteVector& data, const std::string& mimeType, int type,
                               const std::string& description) {
  TagLib::VariantMap picture;
  picture.insert("data", data);
  picture.insert("mimeType", TagLib::String(mimeType, TagLib::String::UTF8));
  picture.insert("description", TagLib::String(description, TagLib::String::UTF8));
  picture.insert("pictureType", TagLib::Utils::pictureTypeToString(type));
  return picture;
}

PictureList replacingType(const PictureList& pictures, const TagLib::VariantMap& added) {
  const int type = pictureInfo(added).type;
  PictureList out;
  for (const TagLib::VariantMap& picture : pictures) {
    if (pictureInfo(picture).type != type) out.append(picture);
  }
  out.append(added);
  return out;
}

bool samePictures(const PictureList& a, const PictureList& b) {
  if (a.size() != b.size()) return false;
  std::vector<bool> used(b.size(), false);
  for (const TagLib::VariantMap& picture : a) {
    const PictureInfo info = pictureInfo(picture);
    bool found = false;
    std::size_t i = 0;
    for (auto it = b.begin(); it != b.end() && !found; ++it, ++i) {
      // Sizes are equal here; an empty one is not compared (no bytes to point at).
      found = !used[i] && sameMetadata(info, pictureInfo(*it)) &&
              (info.size == 0 || pictureData(picture) == pictureData(*it));
      if (found) used[i] = true;
    }
    if (!found) return false;
  }
  return true;
}

PictureRefusal applyPictures(TagLib::File& file, const PictureList& wanted) {
  if (!fitsFormat(file, wanted)) return PictureRefusal::TooLarge;
  auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file);
  if (mp4 && wanted.isEmpty() && mp4->tag()) {
    // An empty list would leave an empty cover atom behind.
    mp4->tag()->removeItem("covr");
  } else if (!file.setComplexProperties(kPictureKey, wanted)) {
    return PictureRefusal::NotHeld;
  }
  if (!fitsAfterChange(file)) return PictureRefusal::TooLarge;
  return samePictures(readPictures(file), wanted) ? PictureRefusal::None : PictureRefusal::NotHeld;
}

int pictureTypeOfName(const std::string& name) {
  const TagLib::String wanted = TagLib::String(name, TagLib::String::UTF8).upper();
  for (int type = 0; type < kPictureTypes; ++type) {
    if (TagLib::Utils::pictureTypeToString(type).upper() == wanted) return type;
  }
  return -1;
}

}  // namespace sonomark
