/*
 * Opens the library, finds its main and runs it; the handle stays open, keeping its code mapped.
 */
#include <dlfcn.h>

#include "plimsa.h"
#include "plugin_loader.h"

namespace sonomark::test {

bool loadPluginMain(const char* path) {
  void* lib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto entry = reinterpret_cast<plimsa_main_fn>(::dlsym(lib, "main"));
  return entry && entry() == 0;
}

}  // namespace sonomark::test
