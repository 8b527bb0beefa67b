// What differs between POSIX and Windows in file names and file queries.
// Names are host style everywhere inside the host: UTF-8, '/' separators
// (on Windows "C:/dir/file"); fs_posix.cpp / fs_win32.cpp implement these.
#ifndef PLIMSA_API_FS_H
#define PLIMSA_API_FS_H

#include <cstddef>
#include <string>

namespace plimsa {
namespace fs {

enum class Kind { Missing, Folder, Other };

// Kind of the entry a host-style name names (links followed).
Kind kind_of(const std::string &name);

// Length of the root ("/", "C:/", "//server/share/") a host-style name
// starts with; 0 for a relative name.
size_t root_length(const std::string &name);

// Native name to host style and back.
std::string to_host_style(const std::string &name);
std::string to_native_style(const std::string &name);

// The current folder in host style; false when it cannot be read.
bool current_folder(std::string &out);

}  // namespace fs
}  // namespace plimsa

#endif
