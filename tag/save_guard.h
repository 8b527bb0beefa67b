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
// makes it write billions of entries), write over the audio (an MP4 atom
// reaching past its parent), or write where the file's own header cannot
// point (a RIFF or AIFF file larger than its 32-bit size field can state:
// the library would add its tag chunk inside the audio).
bool saveLooksSound(TagLib::File& file);

// False when the library's save left `file` (as the stream now shows it)
// larger than its format can state: a RIFF or AIFF file that grew past its
// 32-bit size field. The save must then not be committed.
bool savedLooksSound(TagLib::File& file);

}  // namespace sonomark
