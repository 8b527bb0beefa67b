// Folder ids, shared by the file functions; folders.cpp keeps them.
#ifndef PLIMSA_API_FOLDERS_H
#define PLIMSA_API_FOLDERS_H

#include <string>

namespace plimsa {

// The id of a host-style absolute folder name, registering it; 0 when ids
// run out.
short folder_id(const std::string &folder);
// The folder of an id, or null.
const std::string *folder_name(short id);

}  // namespace plimsa

#endif
