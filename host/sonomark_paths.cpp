/*
 * Carries a requested name to the path type the tag layer takes; a stage that fails answers false.
 * When a file is looked up, sonomark_locate must run before sonomark_native_path, which reads
 * `name` and then overwrites it with the native form. sonomark_path_of converts that result last.
 */
#include "sonomark_paths.h"

#include <cstring>
#include <memory>

#include "sonomark.h"

bool sonomark_copy_text(char* dst, std::size_t size, const char* src) {
  const std::size_t n = std::strlen(src);
  // The terminator needs a byte too: with size 8, seven characters fit and eight are refused.
  // `size` must be at least 1.
  if (n >= size) {
    dst[0] = '\0';
    return false;
  }
  std::memcpy(dst, src, n + 1);
  return true;
}

bool sonomark_locate(const char* requested, char* name, short* folder, uint32_t* type) {
  return sonomark_copy_text(name, kPathBufferSize, requested) && locatefile_extended(name, folder, type, type, 0) == 0;
}

bool sonomark_native_path(short folder, char* name, char* fullname) {
  return path_topotentialname(folder, name, fullname, 1) == 0 &&
         path_nameconform(fullname, name, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE) == 0;
}

#ifdef _WIN32
namespace {
struct HostFree {
  void operator()(unsigned short* p) const { sysmem_freeptr(p); }
};
}  // namespace

bool sonomark_path_of(const char* native, sonomark::PathString& out) {
  std::unique_ptr<unsigned short, HostFree> wide(charset_utf8tounicode(native, nullptr));
  if (!wide) return false;
  out = reinterpret_cast<const wchar_t*>(wide.get());
  return true;
}
#else
bool sonomark_path_of(const char* native, sonomark::PathString& out) {
  out = native;
  return true;
}
#endif
