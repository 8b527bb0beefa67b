// The "error saving file" line: the file's path, then why, in plain words.
#include "sonomark.h"
#include "tag/tag_handle.h"

using sonomark::SaveFailure;
using sonomark::TagStatus;

// Gives back string literals, so the caller frees nothing and the text stays valid after the call.
// The result is never null and can go straight into a console format.
const char* sonomark_failure_text(SaveFailure why) {
  switch (why) {
    case SaveFailure::ReadOnlyFile:
      return "read-only file";
    case SaveFailure::NoPermission:
      return "no permission to write the file";
    case SaveFailure::FolderNotWritable:
      return "folder not writable";
    case SaveFailure::ReadOnlyDisk:
      return "read-only disk";
    case SaveFailure::DiskFull:
      return "disk full";
    case SaveFailure::FileTooLarge:
      return "file too large for this file system or the file-size limit";
    case SaveFailure::InUse:
      return "in use by another program";
    case SaveFailure::ChangedOnDisk:
      return "changed or removed by another program";
    case SaveFailure::SaveRunning:
      return "another save of this file is running";
    case SaveFailure::TooLargeForFormat:
      return "too large for this format's tags";
    case SaveFailure::LayoutNotWritable:
      return "the tag library cannot write this file's layout safely";
    case SaveFailure::OutOfMemory:
      return "out of memory";
    // Also takes values without a case of their own, so a newly added reason reads as this general
    // text until it gets one.
    default:
      return "a read or write failed";
  }
}

// Safe to call from a catch block's path with OutOfMemory: that status skips the handle and keeps
// the preset reason, giving "out of memory".
void sonomark_post_save_failed(t_sonomark* x, TagStatus status) {
  SaveFailure why = SaveFailure::OutOfMemory;  // what a throw on our side comes to
  // The handle is null until the first open, hence the test before asking it.
  if (status == TagStatus::SaveFailed && x->handle) why = x->handle->lastFailure();
  object_error(&x->ob, SONOMARK_FORMAT_SAVE_FAILED, x->nativepath, sonomark_failure_text(why));
}
