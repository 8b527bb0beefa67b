// The save every set makes: the library's, in the file's own form
// (tag_form.h), except for the formats whose own save leaves no room for
// the next set to grow into (ogg_room.h, asf_room.h).
#pragma once

namespace TagLib {
class File;
}

namespace sonomark {

// Saves `file`, keeping room in an Ogg comment packet or an ASF header;
// every other format through saveInOwnForm(), an ID3v2 tag the file lacks
// made in version `newId3v2Version` (3 or 4). False when the save fails.
bool saveKeepingRoom(TagLib::File& file, int newId3v2Version = 4);

}  // namespace sonomark
