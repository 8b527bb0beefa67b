#include "tag/fs/same_entry.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tag/fs/win32_paths.h"
#else
#include <cstdlib>
#endif

namespace sonomark {
namespace {

#ifdef _WIN32

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool equalIgnoringCase(const PathString& a, const PathString& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The full path: absolute, separators as backslashes, "." and ".." gone.
// A "\\?\" name is taken as it is by the system, so it is made plain first.
PathString fullPath(const PathString& name) {
  PathString plain = name;
  if (plain.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    plain = L"\\\\" + plain.substr(8);
  } else if (plain.rfind(L"\\\\?\\", 0) == 0) {
    plain = plain.substr(4);
  }
  DWORD n = GetFullPathNameW(plain.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  PathString out(n, L'\0');
  n = GetFullPathNameW(plain.c_str(), n, &out[0], nullptr);
  if (n == 0 || n >= out.size()) return name;
  out.resize(n);
  return out;
}

// The folder as the system names it after following links; as given when
// it cannot be opened.
PathString finalFolder(const PathString& folder) {
  PathString sys = folder.size() >= MAX_PATH - 12 && folder.rfind(L"\\\\", 0) != 0 ? L"\\\\?\\" + folder : folder;
  HANDLE h = CreateFileW(sys.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return folder;
  PathString out;
  const bool found = win32::finalPathOf(h, out);
  CloseHandle(h);
  return found ? out : folder;
}

#else

bool isSeparator(char c) { return c == '/'; }

bool equalIgnoringCase(const PathString& a, const PathString& b) { return a == b; }

PathString fullPath(const PathString& name) { return name; }

PathString finalFolder(const PathString& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return folder;
  PathString out(real);
  std::free(real);
  return out;
}

#endif

// The folder part and the last part of `name`; the folder of a bare name is
// the current one.
void split(const PathString& name, PathString& folder, PathString& leaf) {
  std::size_t end = name.size();
  while (end > 1 && isSeparator(name[end - 1])) --end;
  std::size_t at = end;
  while (at > 0 && !isSeparator(name[at - 1])) --at;
  leaf = name.substr(at, end - at);
  folder = at == 0 ? PathString(1, static_cast<PathChar>('.')) : name.substr(0, at);
}

}  // namespace

bool sameEntry(const PathString& a, const PathString& b) {
  PathString folderA, leafA, folderB, leafB;
  split(fullPath(a), folderA, leafA);
  split(fullPath(b), folderB, leafB);
  if (!equalIgnoringCase(leafA, leafB)) return false;
  return equalIgnoringCase(finalFolder(folderA), finalFolder(folderB));
}

}  // namespace sonomark
