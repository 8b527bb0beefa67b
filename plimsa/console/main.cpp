// plimsa: the console host. Loads plug-ins and drives them from commands.
#include "loader.h"
#include "options.h"
#include "platform.h"
#include "plimsa_host.h"
#include "report.h"
#include "script.h"
#include "session.h"

#include <cstdio>

#ifndef PLIMSA_VERSION
#define PLIMSA_VERSION "0"
#endif

namespace {

using namespace plimsa_console;

const int exit_ok = 0;
const int exit_failed = 1;
const int exit_usage = 2;

// False after an error line for the first that is not a folder.
bool add_search_folders(const std::vector<std::string> &paths) {
  for (const std::string &dir : paths) {
    if (plimsa_host_path_add(dir.c_str()) == 0) {
      print_error("--path: not a folder: %s", dir.c_str());
      return false;
    }
  }
  return true;
}

// --plugins, else plugins/ beside the executable.
std::string plugin_folder(const Options &opt) {
  if (!opt.plugins.empty()) return opt.plugins;
  std::string here = executable_folder();
  return join_folder(here.empty() ? "." : here, "plugins");
}

// Runs the commands of the script, standard input or the prompt; true when
// any of them failed.
bool run_session(FILE *script, const Options &opt) {
  Session session;
  session.set_stop_on_error(opt.stop_on_error);
  if (script)
    run_stream(session, script, opt.script);
  else if (opt.script.empty() && stdin_is_terminal())
    run_prompt(session);
  else
    run_stream(session, stdin, "stdin");
  session.free_all();
  return session.failed();
}

int run(const Options &opt) {
  FILE *script = nullptr;
  if (!opt.script.empty() && opt.script != "-") {
    script = open_for_reading(opt.script);
    if (!script) {
      print_error("cannot open script: %s", opt.script.c_str());
      return exit_usage;
    }
  }
  struct Closer {
    FILE *f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{script};

  if (!add_search_folders(opt.paths)) return exit_usage;

  int load_failures = load_plugins(plugin_folder(opt));
  if (load_failures < 0) {
    if (!opt.plugins.empty()) {
      print_error("--plugins: cannot read folder: %s", opt.plugins.c_str());
      return exit_usage;
    }
    load_failures = 0;  // no plug-in folder beside plimsa: no plug-ins
  }

  bool failed = run_session(script, opt);
  return failed || load_failures > 0 ? exit_failed : exit_ok;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    platform_init();
    std::vector<std::string> args = utf8_arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    Options opt;
    std::string why;
    if (!parse_options(args, opt, why)) {
      print_error("%s (see plimsa --help)", why.c_str());
      return exit_usage;
    }
    if (opt.help) {
      print_line(usage_text);
      return exit_ok;
    }
    if (opt.version) {
      print_line("plimsa " PLIMSA_VERSION);
      return exit_ok;
    }
    return run(opt);
  } catch (...) {
    print_error("out of memory");
    return exit_failed;
  }
}
