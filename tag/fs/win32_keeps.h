// What a rewrite keeps of a file on Windows: the side file is made to pass
// for the file it replaces. Encryption, compression, creation time and
// rights are given when it is created (startLike()); the named streams, the
// owner and group, and the stored attributes just before the swap
// (keepAcross()). Windows only, internal to the tag library.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tag/fs/file_system.h"

namespace sonomark::win32 {

// Every handle of ours on a user's file shares read, write and delete, so
// other programs (and a second box) keep working on it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// True under Wine, which runs the DLL on Linux and other Unix desktops too.
bool underWine();

// For queries only: attribute access is not subject to other handles' sharing
// modes, and backup semantics let it name a folder too.
HANDLE openForQuery(const PathString& path);

// The security a side file of `target` is created with. Windows: none of
// its own (startLike() copies the file's DACL onto it). Under Wine, which
// keeps no DACL but sets a file's Unix mode from any it is given (copied,
// every file came out 0775), one that Wine maps to a mode no wider than the
// file's own.
class CreationRights {
 public:
  explicit CreationRights(const PathString& target);
  ~CreationRights();
  CreationRights(const CreationRights&) = delete;
  CreationRights& operator=(const CreationRights&) = delete;

  // False when the file's rights could not be read: the rewrite must fail.
  bool ok() const { return ok_; }
  // For CreateFileW; null where the system's default applies.
  SECURITY_ATTRIBUTES* attributes() { return sd_ ? &attributes_ : nullptr; }

 private:
  bool ok_ = true;
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  SECURITY_ATTRIBUTES attributes_ = {};
};

// What a side file `h` at `side` must have from its creation on for the
// file `target` (`data` its attributes and times). False when it cannot be
// given: the rewrite must not go on.
bool startLike(HANDLE h, const PathString& side, const PathString& target, const WIN32_FILE_ATTRIBUTE_DATA& data);

// Just before `from` takes `to`'s place: gives `from` what `to` has that
// the copy must keep, or the old file `aside` has where `to` is missing (a
// swap cut off between its renames). False when it cannot.
bool keepAcross(const PathString& from, const PathString& to, const PathString& aside);

}  // namespace sonomark::win32

#endif
