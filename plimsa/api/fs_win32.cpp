// Windows file names: UTF-8 "C:/dir/file" inside, UTF-16 backslashed at the OS.
#include "fs.h"
#include "internal.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>
#include <windows.h>

namespace plimsa {
namespace fs {

namespace {

bool is_slash(char c) { return c == '/' || c == '\\'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// wchar_t is 16 bits on Windows, so each UTF-16 unit copies across unchanged.
bool to_wide(const std::string &utf8, std::wstring &out) {
  std::u16string u16;
  if (!utf8_to_utf16(utf8.c_str(), u16)) return false;
  out.assign(u16.begin(), u16.end());
  return true;
}

bool to_utf8(const wchar_t *wide, std::string &out) {
  // The first call measures, the second converts. A length of -1 makes both count the terminator,
  // and WC_ERR_INVALID_CHARS makes a lone surrogate fail instead of being replaced.
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::string buf(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, &buf[0], n, nullptr, nullptr) != n) return false;
  // Drops the counted terminator: "C:\a" gives n = 5 and a string of 4 bytes.
  buf.resize(static_cast<size_t>(n - 1));
  out = buf;
  return true;
}

}  // namespace

Kind kind_of(const std::string &name) {
  std::wstring wide;
  if (name.empty() || !to_wide(to_native_style(name), wide)) return Kind::Missing;
  // _wstat refuses a trailing backslash except on a drive root.
  while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
  struct _stat64 st;
  if (_wstat64(wide.c_str(), &st) != 0) return Kind::Missing;
  return (st.st_mode & _S_IFDIR) ? Kind::Folder : Kind::Other;
}

// "C:/a" gives 3 and "C:a" gives 0, since a drive without a separator is relative. For
// "//srv/share/x" the server ends at 5 and the share at 11, so the root is 12 long.
size_t root_length(const std::string &name) {
  if (name.size() >= 3 && is_letter(name[0]) && name[1] == ':' && is_slash(name[2])) return 3;
  if (name.size() >= 2 && is_slash(name[0]) && is_slash(name[1])) {
    // "//server/share/"
    size_t server_end = name.find_first_of("/\\", 2);
    // A name that stops within the server or share is all root, so tidy in folders.cpp strips
    // nothing from it.
    if (server_end == std::string::npos) return name.size();
    size_t share_end = name.find_first_of("/\\", server_end + 1);
    return share_end == std::string::npos ? name.size() : share_end + 1;
  }
  return 0;
}

// Replacing single bytes cannot damage UTF-8, because the bytes of a multibyte character are all
// 0x80 or above.
static std::string with_separator(const std::string &name, char from, char to) {
  std::string out = name;
  for (char &c : out)
    if (c == from) c = to;
  return out;
}

std::string to_host_style(const std::string &name) { return with_separator(name, '\\', '/'); }

std::string to_native_style(const std::string &name) { return with_separator(name, '/', '\\'); }

bool current_folder(std::string &out) {
  // With a null buffer _wgetcwd allocates the result itself, so it must be freed here whether or
  // not the conversion works.
  wchar_t *cwd = _wgetcwd(nullptr, 0);
  if (!cwd) return false;
  std::string utf8;
  bool ok = to_utf8(cwd, utf8);
  free(cwd);
  if (ok) out = to_host_style(utf8);
  return ok;
}

}  // namespace fs
}  // namespace plimsa
