// The last file error of this thread: a value beside the failing call's
// result, so that no interface of the file systems changes for it.
#include "tag/fs/file_system.h"

namespace sonomark {
namespace {

thread_local FileError g_lastError = FileError::None;

}  // namespace

FileError lastFileError() { return g_lastError; }

void noteFileError(FileError error) { g_lastError = error; }

FileError takeFileError() {
  const FileError error = g_lastError;
  g_lastError = FileError::None;
  return error;
}

}  // namespace sonomark
