// How the Windows file system turns the names it is given into the names it
// passes to the system. Windows only, internal to the tag library and its
// tests.
#pragma once

#ifdef _WIN32

#include "tag/fs/file_system.h"

namespace sonomark::win32 {

// The name every Win32FileSystem call hands to the system: a full path
// ("C:\...", "\\server\share\...") in its "\\?\" form, made absolute and
// with backslashes, so names past MAX_PATH open wherever the host runs;
// anything else (a relative name, one already in "\\?\" or "\\.\" form) as
// given. False for a name with a colon after its drive: that names a stream
// of another file, never an audio file.
bool systemPath(const PathString& path, PathString& out);

// The system's final name for the open `handle` (a HANDLE), links followed,
// in "\\?\" form. False when the system gives none.
bool finalPathOf(void* handle, PathString& out);

}  // namespace sonomark::win32

#endif
