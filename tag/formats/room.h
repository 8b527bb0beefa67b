// The save every set makes: the library's, except for the formats whose
// own save leaves no room for the next set to grow into (ogg_room.h,
// asf_room.h).
#pragma once

namespace TagLib {
class File;
}

namespace sonomark {

// Saves `file`, keeping room in an Ogg comment packet or an ASF header;
// every other format through its own save(). False when the save fails.
bool saveKeepingRoom(TagLib::File& file);

}  // namespace sonomark
