// What differs between POSIX and Windows in the tests; implemented by
// platform_posix.cpp / platform_win32.cpp.
#ifndef PLIMSA_TEST_PLATFORM_HELPERS_H
#define PLIMSA_TEST_PLATFORM_HELPERS_H

#include <string>

// Makes a FIFO at `name`; false where there are none.
bool make_fifo(const std::string &name);
// The exit code of a std::system status.
int exit_code_of(int status);
// A host-style name in the platform's native form.
std::string native_form(const std::string &host_name);
// The host-style name of a filesystem root ("/", "C:/").
std::string root_name();
// File name ending of plug-ins (".so", ".dll").
std::string plugin_suffix();
// An existing device entry, or "" where there is none to test with.
std::string device_name();

#endif
