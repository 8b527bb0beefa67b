/*
 * Turns the argument list into an Options in one pass from left to right. parse_options tells
 * options from the script name and hands each option to take_option, which uses take_value for
 * those that carry a folder. They share the index i, which moves on when a value sits in an
 * argument of its own. The first error ends the pass with its text in `why`, and `out` may by then
 * be partly filled.
 */
#include "options.h"

namespace plimsa_console {

const char usage_text[] =
    "usage: plimsa [options] [SCRIPT|-]\n"
    "Runs console-host commands from SCRIPT, from standard input (-), or at an\n"
    "interactive prompt when no script is named and input is a terminal.\n"
    "\n"
    "options:\n"
    "  --path DIR      add DIR to the file search path (repeatable)\n"
    "  --plugins DIR   load plug-ins from DIR instead of plugins/ beside plimsa\n"
    "  --stop-on-error read no command after the first that failed or made a box\n"
    "                  post an error line (exit status 1 either way)\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Type help at the prompt for the commands.";

namespace {

// "--name VALUE" or "--name=VALUE"; i moves past what it used.
bool take_value(const std::vector<std::string> &args, size_t &i, const std::string &name, std::string &value,
                bool &matched, std::string &why) {
  // Returning true with `matched` false means the argument is some other option, so the caller
  // tries the next name.
  const std::string &a = args[i];
  matched = false;
  if (a == name) {
    matched = true;
    if (i + 1 >= args.size()) {
      why = name + " needs a folder";
      return false;
    }
    // The next argument is taken whatever it looks like: "--path --help" names a folder "--help".
    value = args[++i];
  } else if (a.compare(0, name.size() + 1, name + "=") == 0) {
    matched = true;
    value = a.substr(name.size() + 1);
  } else {
    return true;
  }
  if (value.empty()) {
    why = name + " needs a folder";
    return false;
  }
  return true;
}

// The option at args[i] other than "--"; i moves past a separate value.
bool take_option(const std::vector<std::string> &args, size_t &i, Options &out, std::string &why) {
  const std::string &a = args[i];
  if (a == "--help" || a == "-h") {
    out.help = true;
    return true;
  }
  if (a == "--version") {
    out.version = true;
    return true;
  }
  if (a == "--stop-on-error") {
    out.stop_on_error = true;
    return true;
  }
  std::string value;
  bool matched = false;
  if (!take_value(args, i, "--path", value, matched, why)) return false;
  if (matched) {
    out.paths.push_back(value);
    return true;
  }
  if (!take_value(args, i, "--plugins", value, matched, why)) return false;
  if (matched) {
    // A repeated --plugins replaces the earlier folder, while --path adds up.
    out.plugins = value;
    return true;
  }
  why = "unknown option: " + a;
  return false;
}

}  // namespace

bool parse_options(const std::vector<std::string> &args, Options &out, std::string &why) {
  bool only_files = false;
  bool have_script = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // A lone "-" is too short to be an option and so becomes the script. After "--", even "-x" is
    // a script name.
    bool is_option = !only_files && a.size() > 1 && a[0] == '-';
    if (is_option && a == "--") {
      only_files = true;
      continue;
    }
    if (is_option) {
      if (!take_option(args, i, out, why)) return false;
      continue;
    }
    if (have_script) {
      why = "more than one script: " + a;
      return false;
    }
    out.script = a;
    have_script = true;
  }
  return true;
}

}  // namespace plimsa_console
