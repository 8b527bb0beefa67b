// Loading the plug-ins of a folder and running their `main`.
#ifndef PLIMSA_CONSOLE_LOADER_H
#define PLIMSA_CONSOLE_LOADER_H

#include <string>

namespace plimsa_console {

// Loads every plug-in of `folder` in name order. Returns how many failed
// (each reported on stderr); -1 when the folder cannot be read.
int load_plugins(const std::string &folder);

}  // namespace plimsa_console

#endif
