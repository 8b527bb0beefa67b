// The file system every TagHandle uses by default. Alone in its file so that
// the fault-injection build of the plug-in can replace it.
#include "tag/fs/file_system.h"

namespace sonomark {

FileSystem& FileSystem::native() { return platform(); }

}  // namespace sonomark
