// The file's tag as the library's property map (every key it holds, not
// only the seven fields), and one key's change applied to the library's
// objects. The handle saves; this file only reads and changes them.
#pragma once

#include <taglib/tpropertymap.h>

namespace TagLib {
class File;
}

namespace sonomark {

// The file's properties as a get of each of the seven fields sees them:
// the library's map, plus each field its tag union finds in a second tag
// (ID3v1 behind ID3v2, a WAV's RIFF INFO behind its ID3v2) and the map
// lacks. A WAV's other INFO keys are added the same way: a set writes the
// whole map back, and the INFO chunk would otherwise lose them.
TagLib::PropertyMap readProperties(const TagLib::File& file);

// Replaces `key`'s values with `values` (none removes the key) in the
// library's objects of `file`, without saving. False when the format
// refused it: the library returned it as not stored, kept a different
// number of values (one format joins several into one), or changed another
// key on the way. The objects may then be half changed: read the file anew.
bool applyProperty(TagLib::File& file, const TagLib::String& key, const TagLib::StringList& values);

}  // namespace sonomark
