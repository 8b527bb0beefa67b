// The side file's name, the same rule on every platform.
#include "tag/save/file_names.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#include <taglib/tstring.h>
#else
#include <unistd.h>

#include <cstdlib>
#endif

#include "tag/save/fnv1a.h"

namespace sonomark {
namespace {

// Leaves room for the dot, ".sonomark" and ".old" within the 255 units a
// folder entry may hold.
constexpr std::size_t kLongestBase = 200;
// A cut base holds at most 183 units, a '~' and these 16 digits, 200 in all; the dot and both
// suffixes bring that to 214.
constexpr std::size_t kHashDigits = 16;

#ifdef _WIN32
bool isSeparator(PathChar c) { return c == L'\\' || c == L'/'; }
// Never cut between the two halves of a surrogate pair.
bool continues(PathChar c) { return c >= 0xDC00 && c <= 0xDFFF; }
#else
bool isSeparator(PathChar c) { return c == '/'; }
// Never cut inside a UTF-8 sequence.
bool continues(PathChar c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
#endif

}  // namespace

// Only the part after the last separator is changed, so the result stays in target's folder:
// "music/a.mp3" gives "music/.a.mp3.sonomark".
PathString sideFileName(const PathString& target) {
  std::size_t cut = target.size();
  while (cut > 0 && !isSeparator(target[cut - 1])) --cut;
#ifdef _WIN32
  // "C:name" is relative to drive C's current folder.
  if (cut == 0 && target.size() >= 2 && target[1] == L':') cut = 2;
#endif
  PathString base = target.substr(cut);
  if (base.size() > kLongestBase) {
    // Hashed before the cut, so the part that is dropped still counts towards the digits.
    const std::uint64_t h = fnv1a(base.data(), base.size());
    // base[keep] is the first unit dropped; while it continues a character, the cut moves back and
    // that character goes whole.
    std::size_t keep = kLongestBase - kHashDigits - 1;
    while (keep > 0 && continues(base[keep])) --keep;
    base.resize(keep);
    base.push_back('~');
    for (int shift = 60; shift >= 0; shift -= 4) base.push_back("0123456789abcdef"[(h >> shift) & 0xF]);
  }
  PathString side = target.substr(0, cut);
  side.push_back('.');
  side += base;
  for (const char* s = ".sonomark"; *s; ++s) side.push_back(static_cast<PathChar>(*s));
  return side;
}

PathString asideFileName(const PathString& target) {
  PathString aside = sideFileName(target);
  for (const char* s = ".old"; *s; ++s) aside.push_back(static_cast<PathChar>(*s));
  return aside;
}

// Records of files from many folders share this one, so the hash covers the full path, not just
// the last part.
PathString recordElsewhereName(const PathString& target) {
  PathString full;
  PathString folder;
#ifdef _WIN32
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return PathString();
  folder = PathString(local) + L"\\sonomark\\";
  // Called with no buffer, this returns the size needed with the terminating null; the second call
  // returns the length without it. A `got` of `n` or more means the path outgrew the buffer in
  // between.
  const DWORD n = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
  if (n == 0) return PathString();
  full.assign(n, L'\0');
  const DWORD got = GetFullPathNameW(target.c_str(), n, &full[0], nullptr);
  if (got == 0 || got >= n) return PathString();
  full.resize(got);
#else
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // A relative value is passed over as if unset, since the folder would then change with the
  // current one.
  if (state && state[0] == '/') {
    folder = state;
  } else if (home && home[0] == '/') {
    folder = std::string(home) + "/.local/state";
  } else {
    return PathString();
  }
  folder += "/sonomark/";
  if (!target.empty() && target[0] == '/') {
    full = target;
  } else {
    // With a null buffer getcwd allocates the result itself, hence the free() below.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return PathString();
    full = std::string(cwd) + "/" + target;
    std::free(cwd);
  }
#endif
  const std::uint64_t h = fnv1a(full.data(), full.size());
  PathString name = folder;
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back("0123456789abcdef"[(h >> shift) & 0xF]);
  for (const char* s = ".sonomark"; *s; ++s) name.push_back(static_cast<PathChar>(*s));
  return name;
}

// On Windows the name is widened first, so its length is counted and cut in UTF-16 units, just as
// for a native path.
std::string asideFileNameUtf8(const std::string& name) {
#ifdef _WIN32
  return TagLib::String(asideFileName(TagLib::String(name, TagLib::String::UTF8).toWString())).to8Bit(true);
#else
  return asideFileName(name);
#endif
}

}  // namespace sonomark
