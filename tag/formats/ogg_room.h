// Room to grow in an Ogg stream's comment packet. The library's own Ogg save
// lays the header pages out anew around a comment packet of its exact size,
// so every set that changes the packet's length moves the whole stream after
// it. Here the packet is padded instead, and a later set that fits keeps its
// length: the pages keep their sizes and only the changed bytes are written.
#pragma once

#include <cstdint>
#include <optional>

namespace TagLib {
class File;
}

namespace sonomark {

// Saves `file` when it is Vorbis, Opus, Speex or FLAC in Ogg, as its own
// save() would, except that the comment packet keeps its length when the new
// comment fits in it (padding absorbs the change), and otherwise gets
// oggRoomFor() bytes of padding after the comment. Nothing when it is none
// of these; false when the library's page writer fails, or a FLAC comment
// block would outgrow its 24-bit length.
std::optional<bool> saveOggKeepingRoom(TagLib::File& file);

// The padding a comment packet that must change length gets, in a file of
// `length` bytes: 1 KiB plus 0.1% of the file, at most 4 KiB.
std::uint32_t oggRoomFor(std::uint64_t length);

// The most padding a save leaves in place when the comment shrank (or other
// tools left it): 64 KiB plus 1% of the file; above, the packet is cut back
// to oggRoomFor().
std::uint64_t oggRoomKeptMost(std::uint64_t length);

}  // namespace sonomark
