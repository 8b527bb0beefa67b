// The console host's command line.
#ifndef PLIMSA_CONSOLE_OPTIONS_H
#define PLIMSA_CONSOLE_OPTIONS_H

#include <string>
#include <vector>

namespace plimsa_console {

struct Options {
  bool help = false;
  bool version = false;
  bool stop_on_error = false;      // --stop-on-error
  std::vector<std::string> paths;  // --path, in order
  std::string plugins;             // --plugins; empty: beside the executable
  std::string script;              // file, "-" for stdin, empty: no argument
};

// Parses the arguments after the program name. False with `why` on bad usage.
bool parse_options(const std::vector<std::string> &args, Options &out, std::string &why);

extern const char usage_text[];

}  // namespace plimsa_console

#endif
