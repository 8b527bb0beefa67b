// Folder ids and host-style name handling shared by the file functions.
#ifndef PLIMSA_API_FOLDERS_H
#define PLIMSA_API_FOLDERS_H

#include <string>

namespace plimsa {

// The id of a host-style absolute folder name, registering it; 0 when ids
// run out.
short folder_id(const std::string &folder);
// The folder of an id, or null.
const std::string *folder_name(short id);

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

} // namespace plimsa

#endif
