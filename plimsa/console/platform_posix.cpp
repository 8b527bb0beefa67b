// POSIX side of the console host: dlopen, dirent, /proc/self/exe.
#include "platform.h"

#include <clocale>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

namespace plimsa_console {

// The prompt decodes what is typed in the user's locale. Only the character
// type: numbers are still read and printed the C way.
void platform_init() { std::setlocale(LC_CTYPE, ""); }

std::vector<std::string> utf8_arguments(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

bool stdin_is_terminal() { return ::isatty(0) != 0; }

FILE *open_for_reading(const std::string &name) { return std::fopen(name.c_str(), "r"); }

std::string executable_folder() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::string();
  std::string exe(buf.data(), static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
}

std::string join_folder(const std::string &folder, const std::string &name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

const char *plugin_suffix() { return ".so"; }

bool list_folder(const std::string &folder, std::vector<std::string> &names) {
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (struct dirent *entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return true;
}

void *load_library(const std::string &file, std::string &why) {
  void *lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char *e = ::dlerror();
    why = e ? e : "cannot load";
  }
  return lib;
}

generic_fn find_function(void *library, const char *name) {
  return reinterpret_cast<generic_fn>(::dlsym(library, name));
}

}  // namespace plimsa_console
