// Checks made before the library saves a file, for layouts on which its
// save is known to run away. Kept apart from the handle: they look inside
// one format, which nothing else in the tag layer does.
#pragma once

namespace TagLib {
class File;
}

namespace sonomark {

// False when saving `file` would make the library loop over counts the file
// claims but does not hold (an MP4 chunk-offset table longer than its atom
// makes it write billions of entries).
bool saveLooksSound(TagLib::File& file);

}  // namespace sonomark
