// Folder ids, the search path and locatefile_extended.
#include "folders.h"
#include "fs.h"
#include "internal.h"
#include "paths.h"

#include <cstring>
#include <map>

namespace {

// Ids are positive shorts; 0 means "no folder".
const size_t max_folders = 32767;

struct Folders {
  std::vector<std::string> names;  // id - 1 -> name
  std::map<std::string, short> ids;
  std::vector<short> search;
};

Folders &folders() {
  static auto *f = new Folders;
  return *f;
}

// One spelling per folder: no trailing separator past the root.
std::string tidy(const std::string &folder) {
  std::string out = folder;
  size_t root = plimsa::fs::root_length(out);
  while (out.size() > root && out.back() == '/') out.pop_back();
  return out;
}

// When `full` names an existing non-folder entry, writes its bare name into
// `name` and its folder id into *outpath; any kind of file counts, the
// plug-in decides what to do with it.
bool write_if_file(const std::string &full, char *name, short *outpath) {
  if (plimsa::fs::kind_of(full) != plimsa::fs::Kind::Other) return false;
  std::string folder, file;
  if (!plimsa::split_name(full, folder, file)) return false;
  short id = plimsa::folder_id(folder);
  if (id == 0 || !plimsa::copy_text(name, PLIMSA_MAX_PATH_CHARS, file)) return false;
  if (outpath) *outpath = id;
  return true;
}

}  // namespace

namespace plimsa {

short folder_id(const std::string &folder) {
  Folders &f = folders();
  std::string key = tidy(fs::to_host_style(folder));
  if (fs::root_length(key) == 0) return 0;
  auto found = f.ids.find(key);
  if (found != f.ids.end()) return found->second;
  if (f.names.size() >= max_folders) return 0;
  f.names.push_back(key);
  short id = static_cast<short>(f.names.size());
  f.ids.emplace(key, id);
  return id;
}

const std::string *folder_name(short id) {
  Folders &f = folders();
  if (id <= 0 || static_cast<size_t>(id) > f.names.size()) return nullptr;
  return &f.names[static_cast<size_t>(id) - 1];
}

}  // namespace plimsa

extern "C" PLIMSA_API short PLIMSA_CDECL plimsa_host_folder_id(const char *folder) {
  return plimsa::guarded<short>(0, [&]() -> short { return folder ? plimsa::folder_id(folder) : 0; });
}

extern "C" PLIMSA_API short PLIMSA_CDECL plimsa_host_path_add(const char *folder) {
  return plimsa::guarded<short>(0, [&]() -> short {
    std::string full;
    if (!folder || !plimsa::absolute_name(folder, full) || plimsa::fs::kind_of(full) != plimsa::fs::Kind::Folder)
      return 0;
    short id = plimsa::folder_id(full);
    if (id != 0) folders().search.push_back(id);
    return id;
  });
}

extern "C" PLIMSA_API void PLIMSA_CDECL plimsa_host_path_clear(void) { folders().search.clear(); }

extern "C" PLIMSA_API short PLIMSA_CDECL locatefile_extended(char *name, short *outpath, uint32_t *outtype,
                                                             const uint32_t *typelist, short numtypes) {
  (void)typelist;  // files carry no type here: every file matches every list
  (void)numtypes;
  return plimsa::guarded<short>(1, [&]() -> short {
    if (outtype) *outtype = 0;
    if (!name) return 1;
    const void *end = std::memchr(name, '\0', PLIMSA_MAX_PATH_CHARS);
    if (!end || end == name) return 1;  // not terminated within its buffer, or empty
    size_t len = static_cast<size_t>(static_cast<const char *>(end) - name);
    std::string wanted = plimsa::fs::to_host_style(std::string(name, len));
    std::string full;
    if (plimsa::starts_at_root(wanted))
      return plimsa::complete_root(wanted, full) && write_if_file(full, name, outpath) ? 0 : 1;
    for (short id : folders().search) {
      const std::string *folder = plimsa::folder_name(id);
      if (folder && write_if_file(plimsa::join_name(*folder, wanted), name, outpath)) return 0;
    }
    return 1;
  });
}
