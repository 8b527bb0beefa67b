// What a rewrite keeps of a file on Windows (win32_keeps.h).
#include "tag/fs/win32_keeps.h"

// After windows.h, which it needs.
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <cwchar>
#include <memory>
#include <new>
#include <string>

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

// Which of the owner and group of `copy` differ from `model`'s. False when
// either cannot be read.
bool ownersDiffer(const PathString& model, const PathString& copy, SECURITY_INFORMATION& differ) {
  differ = 0;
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
  return read;
}

// The owner and group of `model` onto `copy` where they differ (the saver
// owns the copy). Giving a file to another user takes a privilege most
// savers lack: then the rewrite fails, and the file keeps its owner. Wine
// accepts any owner and keeps none (it has no chown), so only reading it
// back tells that it took.
bool copyOwner(const PathString& model, const PathString& copy) {
  SECURITY_INFORMATION differ = 0;
  if (!ownersDiffer(model, copy, differ)) return false;
  if (differ == 0) return true;
  return copySecurity(model, copy, differ) == 0 && ownersDiffer(model, copy, differ) && differ == 0;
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

// What the owner and everyone may do with a file (kRead, kWrite), by its
// DACL read as Windows reads one: in order, a right once denied staying
// denied, the owner being one of everyone.
constexpr int kRead = 4;
constexpr int kWrite = 2;

int modeBits(ACCESS_MASK mask) {
  GENERIC_MAPPING map = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  MapGenericMask(&mask, &map);
  return ((mask & FILE_READ_DATA) ? kRead : 0) | ((mask & FILE_WRITE_DATA) ? kWrite : 0);
}

struct Access {
  int owner = 0;
  int world = 0;
};

bool accessOf(const PathString& path, Access& out) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &sd) != 0) {
    return false;
  }
  unsigned char world[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof world;
  bool ok = owner && CreateWellKnownSid(WinWorldSid, nullptr, world, &size);
  int granted[2] = {}, denied[2] = {};                        // the owner's, everyone's
  if (ok && !dacl) granted[0] = granted[1] = kRead | kWrite;  // no DACL: no limit
  for (DWORD i = 0; ok && dacl && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ok = GetAce(dacl, i, &entry) != FALSE;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (!ok || (header->AceFlags & INHERIT_ONLY_ACE) ||
        (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)) {
      continue;
    }
    // Allowed and denied entries are laid out alike: header, mask, SID.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = &ace->SidStart;
    const bool everyone = EqualSid(sid, world) != FALSE;
    const bool applies[2] = {everyone || EqualSid(sid, owner), everyone};
    const int bits = modeBits(ace->Mask);
    for (int who = 0; who < 2; ++who) {
      if (!applies[who]) continue;
      if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        denied[who] |= bits & ~granted[who];
      } else {
        granted[who] |= bits & ~denied[who];
      }
    }
  }
  LocalFree(sd);
  out.owner = granted[0];
  out.world = granted[1];
  return ok;
}

ACCESS_MASK maskOf(int bits) {
  return ((bits & kRead) ? FILE_GENERIC_READ : 0) | ((bits & kWrite) ? FILE_GENERIC_WRITE : 0);
}

}  // namespace

bool underWine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// Wine shows a Unix mode as a DACL: for the file's owner what its user
// bits allow (read with execute), for Everyone what its other bits allow;
// the group bits not at all. Given a DACL, it sets the mode: an entry for a
// SID the saver's token holds (its user, its groups) gives the user and
// group bits, one for the descriptor's owner that the token does not hold
// gives the user bits alone, Everyone's gives all three; less the umask at
// a create. So with the system as the descriptor's owner, the copy comes
// out with the file's user bits and, for group and others, what the file
// lets everyone do: a 0600 file's copy is 0600, a 0644's 0644, a 0640's
// 0600 (the group bits cannot be read, so they are not given). Execute is
// never given: an audio file needs none. The owner given here is Wine's
// for the moment of the create only; the copy's is its Unix owner's, and
// keepAcross() checks it.
CreationRights::CreationRights(const PathString& target) {
  if (!underWine()) return;
  Access access;
  ok_ = accessOf(target, access);
  if (!ok_) return;
  std::wstring text = L"O:SYD:P";
  wchar_t ace[40];
  const int world = access.world & access.owner;
  if (access.owner) {
    std::swprintf(ace, sizeof ace / sizeof ace[0], L"(A;;0x%lx;;;SY)",
                  static_cast<unsigned long>(maskOf(access.owner)));
    text += ace;
  }
  if (world) {
    std::swprintf(ace, sizeof ace / sizeof ace[0], L"(A;;0x%lx;;;WD)", static_cast<unsigned long>(maskOf(world)));
    text += ace;
  }
  ok_ = ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &sd_, nullptr) != FALSE;
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = sd_;
  attributes_.bInheritHandle = FALSE;
}

CreationRights::~CreationRights() {
  if (sd_) LocalFree(sd_);
}

HANDLE openForQuery(const PathString& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// What a side file `h` at `side` must have from its creation on for the
// file `target` (`data` its attributes and times): encryption (asked for at
// the create, and checked, since a folder or volume may not grant it: an
// encrypted file never comes back in plaintext), compression, the creation
// time, and the file's rights, which guard the copy's audio and the
// record's tags from the start (under Wine given at the create instead:
// CreationRights).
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
  return !keepsRights(h) || underWine() || copySecurity(target, side, DACL_SECURITY_INFORMATION) == 0;
}

// Just before `from` takes `to`'s place: what the file has that the copy
// must keep, taken from `to` or, where a cut-off swap left no file at the
// name, from the old file `aside`. Nothing when `from` is that old file
// itself. The attributes last: read-only would stop the streams' writes.
bool keepAcross(const PathString& from, const PathString& to, const PathString& aside) {
  PathString model = to;
  DWORD attrs = GetFileAttributesW(to.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    model = aside;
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
