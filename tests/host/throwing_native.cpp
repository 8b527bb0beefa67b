// The default file system of the plug-in's fault build: reads of any file
// whose name holds "throw-on-open" throw, and so do writes of any file whose
// name holds "throw-on-save"; every other file works as usual.
#include <cstring>

#include "throwing_file_system.h"

namespace sonomark {
namespace {

bool contains(const PathString& path, const char* ascii) {
  return path.find(PathString(ascii, ascii + std::strlen(ascii))) != PathString::npos;
}

}  // namespace

FileSystem& FileSystem::native() {
  using test::ThrowingFileSystem;
  static ThrowingFileSystem fs([](ThrowingFileSystem::Op op, const PathString& path) {
    return contains(path, op == ThrowingFileSystem::Op::Read ? "throw-on-open" : "throw-on-save");
  });
  return fs;
}

}  // namespace sonomark
