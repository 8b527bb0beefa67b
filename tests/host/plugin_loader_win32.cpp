#include <windows.h>

#include "plimsa.h"
#include "plugin_loader.h"

namespace sonomark::test {

bool loadPluginMain(const char* path) {
  // The host's own conversion, as the console host loads plug-ins.
  unsigned short* wide = charset_utf8tounicode(path, nullptr);
  if (!wide) return false;
  HMODULE lib = ::LoadLibraryW(reinterpret_cast<const wchar_t*>(wide));
  sysmem_freeptr(wide);
  if (!lib) return false;
  auto entry = reinterpret_cast<plimsa_main_fn>(reinterpret_cast<void*>(::GetProcAddress(lib, "main")));
  return entry && entry() == 0;
}

}  // namespace sonomark::test
