/*
 * Keeps two independent lists of extensions: a fixed table, which the family lookup filters, and
 * TagLib's default list, which alone decides whether a path is accepted. Both are function-local
 * statics, built on first use and then handed out by reference.
 */
#include "tag/audio_extensions.h"

#include <algorithm>

#include <taglib/fileref.h>
#include <taglib/tstring.h>

namespace sonomark {
namespace {

char asciiLower(PathChar c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); }

// The library's own list, lower case, read once.
const std::vector<std::string>& libraryExtensions() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const TagLib::String& ext : TagLib::FileRef::defaultFileExtensions()) out.push_back(ext.to8Bit(true));
    return out;
  }();
  return list;
}

}  // namespace

const std::vector<AudioExtension>& audioExtensions() {
  static const std::vector<AudioExtension> table = {
      {"mp3", "mpeg"},  {"ogg", "ogg"}, {"oga", "ogg"}, {"opus", "ogg"}, {"spx", "ogg"},
      {"flac", "flac"}, {"m4a", "mp4"}, {"m4b", "mp4"}, {"m4p", "mp4"},  {"mp4", "mp4"},
      {"3g2", "mp4"},   {"wma", "asf"}, {"asf", "asf"}, {"wav", "riff"}, {"aif", "riff"},
      {"aiff", "riff"}, {"mpc", "ape"}, {"wv", "ape"},  {"tta", "ape"},  {"ape", "ape"},
  };
  return table;
}

std::vector<std::string> familyExtensions(std::string_view family) {
  std::vector<std::string> out;
  for (const AudioExtension& row : audioExtensions()) {
    if (family == row.family) out.push_back(row.name);
  }
  return out;
}

bool libraryListsExtension(const PathString& path) {
  // The search covers the whole path, so "a.b/song" yields "b/song", which simply matches no
  // entry.
  const std::size_t dot = path.rfind(PathChar('.'));
  if (dot == PathString::npos || dot + 1 == path.size()) return false;
  std::string ext;
  for (std::size_t i = dot + 1; i < path.size(); ++i) {
    const PathChar c = path[i];
    // Must precede the narrowing in asciiLower: where PathChar is wider than char, U+0161 would be
    // cut to 0x61 and pass for 'a'. Where char is signed, bytes from 0x80 up are negative and fail
    // the first test.
    if (c < 0x20 || c > 0x7e) return false;  // no listed extension has other characters
    ext.push_back(asciiLower(c));
  }
  const auto& known = libraryExtensions();
  return std::find(known.begin(), known.end(), ext) != known.end();
}

}  // namespace sonomark
