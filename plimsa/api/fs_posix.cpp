// POSIX file names: already host style.
#include "fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace plimsa {
namespace fs {

// stat follows links, so a dangling link is Missing, as is an entry that cannot be queried.
Kind kind_of(const std::string &name) {
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return Kind::Missing;
  return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

// One slash is the whole root: "//a/b" also gives 1.
size_t root_length(const std::string &name) { return !name.empty() && name[0] == '/' ? 1 : 0; }

std::string to_host_style(const std::string &name) { return name; }
std::string to_native_style(const std::string &name) { return name; }

bool current_folder(std::string &out) {
  std::vector<char> buf(4096);
  // The buffer doubles after each failure, from 4096 bytes up to 131072 on the sixth try.
  for (int tries = 0; tries < 6; ++tries) {
    if (::getcwd(buf.data(), buf.size())) {
      out = buf.data();
      return true;
    }
    buf.resize(buf.size() * 2);
  }
  return false;
}

}  // namespace fs
}  // namespace plimsa
