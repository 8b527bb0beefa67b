// The file's embedded pictures through the library's generic "PICTURE"
// interface: reading them as the handle reports them, changing the list in
// the library's objects, and the limits of each format's tag. The handle
// saves; this file only reads and changes the objects.
#pragma once

#include <cstdint>
#include <string>

#include <taglib/tlist.h>
#include <taglib/tvariant.h>

namespace TagLib {
class File;
}

namespace sonomark {

using PictureList = TagLib::List<TagLib::VariantMap>;

// One picture as the handle reports it. No bytes: the library's list shares
// them, and a listing copies none.
struct PictureInfo {
  std::string mimeType;     // the tag's, or from the bytes where the tag keeps none (APE)
  int type = 3;             // the ID3v2 and FLAC numbering; MP4 covers, which hold none, are 3
  std::string description;  // UTF-8; empty when none
  std::uint64_t size = 0;   // bytes
};

// The largest image a set takes, whatever the format: beyond it an ID3v2
// tag could not state its size, and a 32-bit host would hold several copies.
constexpr std::uint64_t kLargestPicture = 64 * 1024 * 1024;

// The file's pictures in the library's order.
PictureList readPictures(const TagLib::File& file);

PictureInfo pictureInfo(const TagLib::VariantMap& picture);
TagLib::ByteVector pictureData(const TagLib::VariantMap& picture);

// A picture of `type` (0 to 20) holding `data`, of the kind `mimeType`.
TagLib::VariantMap makePicture(const TagLib::ByteVector& data, const std::string& mimeType, int type,
                               const std::string& description);

// `pictures` without those of `added`'s type, then `added`.
PictureList replacingType(const PictureList& pictures, const TagLib::VariantMap& added);

// Same count and, in any order, the same pictures: MIME type, type,
// description, size and bytes. (The APE tag lists its front cover first,
// whatever order it was given.)
bool samePictures(const PictureList& a, const PictureList& b);

// Why a list could not go into the file's objects.
enum class PictureRefusal { None, TooLarge, NotHeld };

// Puts `wanted` in place of the file's pictures in the library's objects,
// without saving. TooLarge when the tag would outgrow what its format can
// state (a FLAC metadata block counts its bytes in 24 bits; the library
// writes a larger one with its count cut, and the file is then broken);
// NotHeld when the library refused the list or keeps other pictures than
// `wanted` (an MP4 cover holds no description and no type but front
// cover; an APE tag only a front and a back cover). The objects may then be
// half changed: read the file anew.
PictureRefusal applyPictures(TagLib::File& file, const PictureList& wanted);

// The picture-type number of one of the library's names ("Front Cover"),
// any letter case; -1 for any other text.
int pictureTypeOfName(const std::string& name);

}  // namespace sonomark
