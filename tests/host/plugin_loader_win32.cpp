#include <windows.h>

#include <string>

#include "plimsa.h"
#include "plugin_loader.h"

namespace sonomark::test {

bool loadPluginMain(const char* path) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
  HMODULE lib = ::LoadLibraryW(wide.c_str());
  if (!lib) return false;
  auto entry = reinterpret_cast<plimsa_main_fn>(reinterpret_cast<void*>(::GetProcAddress(lib, "main")));
  return entry && entry() == 0;
}

}  // namespace sonomark::test
