// What differs between POSIX and Windows for the console host; implemented
// by platform_posix.cpp / platform_win32.cpp. Names are UTF-8 throughout.
#ifndef PLIMSA_CONSOLE_PLATFORM_H
#define PLIMSA_CONSOLE_PLATFORM_H

#include <cstdio>
#include <string>
#include <vector>

namespace plimsa_console {

// Console set-up before any output (UTF-8 output on Windows).
void platform_init();
// The program's arguments as UTF-8, the program name first.
std::vector<std::string> utf8_arguments(int argc, char **argv);
bool stdin_is_terminal();
FILE *open_for_reading(const std::string &name);
// The folder holding the running executable, or "" when unknown.
std::string executable_folder();
// Folder + separator + name in the platform's form.
std::string join_folder(const std::string &folder, const std::string &name);
// File name ending of plug-ins (".so", ".dll").
const char *plugin_suffix();
// Names of the entries of a folder; false when it cannot be read.
bool list_folder(const std::string &folder, std::vector<std::string> &names);

typedef void (*generic_fn)(void);
// Loads a shared library for the life of the process; null with `why`.
void *load_library(const std::string &file, std::string &why);
generic_fn find_function(void *library, const char *name);

}  // namespace plimsa_console

#endif
