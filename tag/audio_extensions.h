// Which file names the handle tries, and the table of the extensions this
// layer is made and checked for, by the library's reader of each. Every
// other list of extensions in the project (the fuzz targets', tools/fuzz.sh's,
// the tests') is taken from this table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tag/fs/file_system.h"

namespace sonomark {

struct AudioExtension {
  const char* name;    // lower case, without the dot
  const char* family;  // the library's reader: mpeg, ogg, flac, mp4, asf, riff or ape
};

// Family by family. The order within a family is fixed: a fuzz input picks
// the extension its file is named with by its index there. The library
// lists more (libraryListsExtension() takes those too); these are ours.
const std::vector<AudioExtension>& audioExtensions();

// The extensions of `family`, in table order; empty for a family not there.
std::vector<std::string> familyExtensions(std::string_view family);

// True when the library has a format for the extension of `path` (the text
// after its last '.', compared without regard to ASCII case).
bool libraryListsExtension(const PathString& path);

}  // namespace sonomark
