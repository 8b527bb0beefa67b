// Host-style name handling shared by the file functions; paths.cpp has it.
#ifndef PLIMSA_API_PATHS_H
#define PLIMSA_API_PATHS_H

#include <string>

namespace plimsa {

// Folder + '/' + file, without doubling the separator after a root.
std::string join_name(const std::string &folder, const std::string &file);
// Splits an absolute host-style name into its folder and bare file name.
bool split_name(const std::string &full, std::string &folder, std::string &file);
// True when a host-style name starts at a root, with or without a drive.
bool starts_at_root(const std::string &name);
// The absolute form of such a name. On Windows a name with a root but no
// drive ("/dir", which is how Unix names look under Wine) lies on the drive
// of the current folder, as Windows itself takes it. False when that drive
// cannot be known.
bool complete_root(const std::string &name, std::string &out);
// Host-style absolute form of a native or host-style name; relative names are
// taken from the current folder.
bool absolute_name(const std::string &name, std::string &out);

}  // namespace plimsa

#endif
