// What a rewrite keeps of a file on Windows (win32_keeps.h).
#include "tag/fs/win32_keeps.h"

// After windows.h, which it needs.
#include <aclapi.h>
#include <winioctl.h>

#include <memory>
#include <new>

namespace sonomark::win32 {
namespace {

// What a copy keeps of the file it stands for. Stored attributes are set at
// the swap; encryption and compression are not attributes one can set.
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// False on a volume that keeps no rights (FAT): nothing there to copy.
bool keepsRights(HANDLE h) {
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_PERSISTENT_ACLS);
}

// The parts `what` of `from`'s security descriptor onto `to`; a DACL keeps
// its protection from inheritance, or takes the folder's inherited entries
// as the file had them (both files share the folder). 0 or the error.
DWORD copySecurity(const PathString& from, const PathString& to, SECURITY_INFORMATION what) {
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD error = GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, what, &owner, &group, &dacl, nullptr, &sd);
  if (error != 0) return error;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(sd, &control, &revision)) control = 0;
  if (what & DACL_SECURITY_INFORMATION) {
    what |= (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  }
  error = SetNamedSecurityInfoW(const_cast<wchar_t*>(to.c_str()), SE_FILE_OBJECT, what, owner, group, dacl, nullptr);
  LocalFree(sd);
  return error;
}

// The owner and group of `model` onto `copy` where they differ (the saver
// owns the copy). Giving a file to another user takes a privilege most
// savers lack: then the rewrite fails, and the file keeps its owner.
bool copyOwner(const PathString& model, const PathString& copy) {
  SECURITY_INFORMATION differ = 0;
  PSID ownerOf[2] = {}, groupOf[2] = {};
  PSECURITY_DESCRIPTOR sd[2] = {};
  const PathString* paths[2] = {&model, &copy};
  bool read = true;
  for (int i = 0; i < 2; ++i) {
    read = read && GetNamedSecurityInfoW(paths[i]->c_str(), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &ownerOf[i],
                                         &groupOf[i], nullptr, nullptr, &sd[i]) == 0;
  }
  if (read) {
    if (!EqualSid(ownerOf[0], ownerOf[1])) differ |= OWNER_SECURITY_INFORMATION;
    if (groupOf[0] && groupOf[1] && !EqualSid(groupOf[0], groupOf[1])) differ |= GROUP_SECURITY_INFORMATION;
  }
  for (PSECURITY_DESCRIPTOR p : sd) LocalFree(p);
  return read && (differ == 0 || copySecurity(model, copy, differ) == 0);
}

// Copies the open stream `from` into `to` to its end.
bool copyStream(HANDLE from, HANDLE to) {
  std::unique_ptr<char[]> buf(new (std::nothrow) char[64 * 1024]);
  if (!buf) return false;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(from, buf.get(), 64 * 1024, &got, nullptr)) return false;
    if (got == 0) return true;
    if (!WriteFile(to, buf.get(), got, &put, nullptr) || put != got) return false;
  }
}

// Every named stream of `model` (Zone.Identifier, which marks a download,
// and the like) into `copy`, under the same name.
bool copyStreams(const PathString& model, const PathString& copy) {
  WIN32_FIND_STREAM_DATA found;
  HANDLE find = FindFirstStreamW(model.c_str(), FindStreamInfoStandard, &found, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // None, or a volume without streams.
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
  }
  bool ok = true;
  do {
    const PathString stream = found.cStreamName;  // ":name:$DATA"; the file's own data is "::$DATA"
    if (stream == L"::$DATA") continue;
    HANDLE in = CreateFileW((model + stream).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW((copy + stream).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, 0, nullptr);
    ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && copyStream(in, out);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  } while (ok && FindNextStreamW(find, &found));
  if (ok && GetLastError() != ERROR_HANDLE_EOF) ok = false;
  FindClose(find);
  return ok;
}

}  // namespace

HANDLE openForQuery(const PathString& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// What a side file `h` at `side` must have from its creation on for the
// file `target` (`data` its attributes and times): encryption (asked for at
// the create, and checked, since a folder or volume may not grant it: an
// encrypted file never comes back in plaintext), compression, the creation
// time, and the file's rights, which guard the copy's audio and the
// record's tags from the start.
bool startLike(HANDLE h, const PathString& side, const PathString& target, const WIN32_FILE_ATTRIBUTE_DATA& data) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  const DWORD attrs = data.dwFileAttributes;
  if ((attrs & FILE_ATTRIBUTE_ENCRYPTED) && !(info.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED)) return false;
  const bool compress = (attrs & FILE_ATTRIBUTE_COMPRESSED) != 0;
  if (compress != ((info.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0)) {
    USHORT format = compress ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    // A copy the folder compresses of its own accord does no harm.
    if (!DeviceIoControl(h, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned, nullptr) &&
        compress) {
      return false;
    }
  }
  if (!SetFileTime(h, &data.ftCreationTime, nullptr, nullptr)) return false;
  return !keepsRights(h) || copySecurity(target, side, DACL_SECURITY_INFORMATION) == 0;
}

// Just before `from` takes `to`'s place: what the file has that the copy
// must keep, taken from `to` or, where a cut-off swap left no file at the
// name, from the old file aside. Nothing when `from` is that old file
// itself. The attributes last: read-only would stop the streams' writes.
bool keepAcross(const PathString& from, const PathString& to) {
  PathString model = to;
  DWORD attrs = GetFileAttributesW(to.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    model = asideFileName(to);
    if (model == from) return true;
    attrs = GetFileAttributesW(model.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return true;
  }
  const DWORD own = GetFileAttributesW(from.c_str());
  if (own == INVALID_FILE_ATTRIBUTES || !copyStreams(model, from)) return false;
  HANDLE h = openForQuery(from);
  const bool rights = h != INVALID_HANDLE_VALUE && keepsRights(h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (rights && !copyOwner(model, from)) return false;
  const DWORD want = attrs & kStoredAttributes;
  return (own & kStoredAttributes) == want || SetFileAttributesW(from.c_str(), want ? want : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace sonomark::win32
