/*
 * Supplies the POSIX answers; host-style names are already native here, so they pass through
 * unchanged.
 */
#include "platform_helpers.h"

#include <sys/stat.h>
#include <sys/wait.h>

bool make_fifo(const std::string &name) { return ::mkfifo(name.c_str(), 0600) == 0; }

// A process ended by a signal has no exit code and gives -1.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string native_form(const std::string &host_name) { return host_name; }

std::string root_name() { return "/"; }

std::string device_name() { return "/dev/null"; }

std::string plugin_suffix() { return ".so"; }
