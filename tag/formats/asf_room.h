// Room to grow in an ASF header. The library's ASF save writes the header
// objects at their exact sizes, so every set that changes the header's
// length moves all the audio after it. Here the header carries a padding
// object, sized so that a later set that fits keeps the header's length.
#pragma once

#include <cstdint>
#include <optional>

namespace TagLib {
class File;
}

namespace sonomark {

// Saves `file` when it is an ASF file, as its own save() would but with the
// header keeping its length while the new objects fit (the padding object
// takes the change), and otherwise a padding object of asfRoomFor() bytes.
// Nothing when it is not ASF; false when the save fails.
std::optional<bool> saveAsfKeepingRoom(TagLib::File& file);

// The padding a header that must change length gets, in a file of
// `length` bytes: as for Ogg, 1 KiB plus 0.1% of the file, at most 4 KiB.
std::uint32_t asfRoomFor(std::uint64_t length);

}  // namespace sonomark
