// Host-style names: joining, splitting, absolute and native forms.
#include "paths.h"

#include "folders.h"
#include "fs.h"
#include "internal.h"

namespace plimsa {

std::string join_name(const std::string &folder, const std::string &file) {
  // An empty folder adds no separator, so a relative file name does not turn into one at the root.
  if (folder.empty() || folder.back() == '/') return folder + file;
  return folder + "/" + file;
}

bool split_name(const std::string &full, std::string &folder, std::string &file) {
  size_t root = fs::root_length(full);
  size_t slash = full.rfind('/');
  // Fails, with both outputs untouched, when there is no root, when the last slash lies inside the
  // root, or when nothing follows it: "/dir/" has no file name.
  if (root == 0 || slash == std::string::npos || slash + 1 < root || slash + 1 == full.size()) return false;
  // The slash that ends a root stays with the folder. With a root of 3 characters, "C:/a.txt" has
  // its slash at 2 and splits into "C:/" and "a.txt", while "C:/dir/a.txt" has it at 6 and gives
  // "C:/dir".
  folder = full.substr(0, slash + 1 < root + 1 ? root : slash);
  file = full.substr(slash + 1);
  return true;
}

bool starts_at_root(const std::string &name) { return fs::root_length(name) > 0 || (!name.empty() && name[0] == '/'); }

bool complete_root(const std::string &name, std::string &out) {
  if (fs::root_length(name) > 0) {
    out = name;
    return true;
  }
  std::string cwd;
  if (!starts_at_root(name) || !fs::current_folder(cwd) || fs::root_length(cwd) == 0) return false;
  std::string drive = cwd.substr(0, fs::root_length(cwd));
  // The name brings its own leading slash, so "C:/" and "/dir" must join as "C:/dir".
  if (drive.back() == '/') drive.pop_back();
  out = drive + name;
  return true;
}

bool absolute_name(const std::string &name, std::string &out) {
  std::string host = fs::to_host_style(name);
  if (host.empty()) return false;
  if (starts_at_root(host)) return complete_root(host, out);
  std::string cwd;
  if (!fs::current_folder(cwd)) return false;
  // Only relative names get this far and have their dots removed. The search below resumes where
  // it erased, so "/a/././b" shrinks to "/a/b"; ".." is not resolved here.
  out = join_name(cwd, host);
  // "." and "./x" name the current folder itself, not a folder called ".".
  for (size_t at = out.find("/./"); at != std::string::npos; at = out.find("/./", at)) out.erase(at, 2);
  size_t root = fs::root_length(out);
  // A final "/." goes too, but the slash of a root must stay: "/home/." loses two characters and
  // becomes "/home", while "/." loses one and becomes "/".
  if (out.size() >= root + 1 && out.compare(out.size() - 2, 2, "/.") == 0)
    out.erase(out.size() - (out.size() - 2 < root ? 1 : 2));
  return true;
}

}  // namespace plimsa

extern "C" PLIMSA_API short PLIMSA_CDECL path_topotentialname(short path, const char *file, char *name, short check) {
  (void)check;  // the name is only formed, never tested
  return plimsa::guarded<short>(1, [&]() -> short {
    const std::string *folder = plimsa::folder_name(path);
    if (!folder || !name) return 1;
    std::string leaf = plimsa::fs::to_host_style(file ? file : "");
    // A null or empty file name yields the folder alone, with no slash added.
    std::string full = leaf.empty() ? *folder : plimsa::join_name(*folder, leaf);
    return plimsa::copy_text(name, PLIMSA_MAX_PATH_CHARS, full) ? 0 : 1;
  });
}

extern "C" PLIMSA_API short PLIMSA_CDECL path_nameconform(const char *src, char *dst, long style, long type) {
  return plimsa::guarded<short>(1, [&]() -> short {
    // Any other style or type is refused before dst is written.
    if (!src || !dst || style != PATH_STYLE_NATIVE || type != PATH_TYPE_ABSOLUTE) return 1;
    // Converted into a copy first: src and dst may be the same buffer.
    std::string native = plimsa::fs::to_native_style(src);
    return plimsa::copy_text(dst, PLIMSA_MAX_PATH_CHARS, native) ? 0 : 1;
  });
}

extern "C" PLIMSA_API int PLIMSA_CDECL plimsa_host_file_kind(const char *name) {
  return plimsa::guarded<int>(PLIMSA_HOST_FILE_MISSING, [&]() -> int {
    // A null name is looked up as an empty one, and a kind without its own case counts as missing.
    switch (plimsa::fs::kind_of(plimsa::fs::to_host_style(name ? name : ""))) {
      case plimsa::fs::Kind::Folder:
        return PLIMSA_HOST_FILE_FOLDER;
      case plimsa::fs::Kind::Other:
        return PLIMSA_HOST_FILE_OTHER;
      default:
        return PLIMSA_HOST_FILE_MISSING;
    }
  });
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_absolute(const char *name, char *out, size_t size) {
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_GENERIC, [&]() -> t_plimsa_err {
    std::string full;
    // One error code covers a null name, a name that cannot be made absolute and a failed copy.
    if (!name || !plimsa::absolute_name(name, full)) return PLIMSA_ERR_GENERIC;
    return plimsa::copy_text(out, size, full) ? PLIMSA_ERR_NONE : PLIMSA_ERR_GENERIC;
  });
}
