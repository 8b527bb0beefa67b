/*
 * Supplies the Windows answers, where a std::system status already is the exit code and native
 * names use backslashes.
 */
#include "platform_helpers.h"

bool make_fifo(const std::string &) { return false; }

int exit_code_of(int status) { return status; }

std::string native_form(const std::string &host_name) {
  std::string out = host_name;
  for (char &c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string root_name() { return "C:/"; }

std::string device_name() { return ""; }

std::string plugin_suffix() { return ".dll"; }
