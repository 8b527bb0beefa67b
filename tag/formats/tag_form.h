// The file's own form: which tags it holds, in which versions, and a save
// that writes those. The library's plain save() writes its own choice (every
// MP3 gains an ID3v1 tag, every ID3v2 tag becomes 2.4), which readers of
// the old form then miss.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace TagLib {
class File;
}

namespace sonomark {

// The tags `file` holds on disk as the library read it, in this order:
// ID3v2.N (N its version), Xiph, MP4, ASF, APE, RIFF-INFO, DIIN, ID3v1.
// An Ogg stream always holds its comment (Xiph), an ASF file its header
// objects (ASF). None for a file with no tag, or a format without these.
std::vector<std::string> tagTypes(TagLib::File& file);

// How many items (frames, fields, attributes, pictures) the library's parse
// of `file` holds in all its tags: with the bytes it read, what bounds the
// parse's size. SIZE_MAX for a format not listed here.
std::size_t tagItems(TagLib::File& file);

// Saves `file` writing the tags it already holds, each in its own version,
// and its format's main tag (ID3v2 for MP3, WAV, AIFF, TrueAudio and DSD,
// APE for Monkey's Audio, Musepack and WavPack, unless an ID3v1 tag stands
// alone there), and no other; a WAV without tags gets RIFF INFO as well. An ID3v2 tag the file does not hold (or holds
// as 2.2, which the library cannot write) is written in version
// `newId3v2Version` (3 or 4). Ogg and ASF are not handled here (room.h).
// False when the library's save fails.
bool saveInOwnForm(TagLib::File& file, int newId3v2Version);

}  // namespace sonomark
