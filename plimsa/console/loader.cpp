/*
 * Loads the plug-ins of one folder and runs the main that each exports. load_plugins lists, sorts
 * and filters the file names, then hands them one by one to load_one, which reports its own
 * failures. A failure only adds to the count, so later plug-ins still get their turn.
 */
#include "loader.h"

#include "platform.h"
#include "plimsa.h"
#include "report.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace plimsa_console {

namespace {

// The name must be longer than the suffix, so a file called just ".so" is passed over.
bool has_suffix(const std::string &name, const std::string &suffix) {
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Libraries stay loaded for the process: their classes live that long.
bool load_one(const std::string &file, const std::string &shown) {
  std::string why;
  void *lib = load_library(file, why);
  if (!lib) {
    print_error("cannot load plug-in %s: %s", shown.c_str(), why.c_str());
    return false;
  }
  generic_fn entry = find_function(lib, "main");
  if (!entry) {
    print_error("plug-in %s has no main", shown.c_str());
    return false;
  }
  int rc = 0;
  try {
    rc = reinterpret_cast<plimsa_main_fn>(entry)();
  } catch (const std::exception &e) {
    print_error("plug-in error: %s's main threw an exception (%s)", shown.c_str(), e.what());
    return false;
  } catch (...) {
    print_error("plug-in error: %s's main threw an exception (not a std::exception)", shown.c_str());
    return false;
  }
  if (rc != 0) {
    print_error("plug-in %s: main returned %d", shown.c_str(), rc);
    return false;
  }
  return true;
}

}  // namespace

int load_plugins(const std::string &folder) {
  std::vector<std::string> names;
  if (!list_folder(folder, names)) return -1;
  // Folder listings come in no fixed order; sorting by bytes makes the load order repeatable, with
  // "B.so" before "a.so".
  std::sort(names.begin(), names.end());
  int failed = 0;
  for (const std::string &name : names)
    if (has_suffix(name, plugin_suffix()) && !load_one(join_folder(folder, name), name)) ++failed;
  return failed;
}

}  // namespace plimsa_console
