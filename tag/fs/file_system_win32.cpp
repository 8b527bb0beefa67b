// FileSystem on Windows: wide-character API only, handles shared for read,
// write and delete so other programs (and a second box) keep working on the
// file, positional I/O, and renames for the swap (win32_swap_steps.h). Every
// name goes to the system through systemPath() (win32_paths.h). A rewrite's
// copy is made to pass for the file it replaces (win32_keeps.h).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <utility>

#include "tag/fs/file_system.h"
#include "tag/fs/win32_keeps.h"
#include "tag/fs/win32_paths.h"
#include "tag/fs/win32_swap_steps.h"

namespace sonomark {
namespace {

using win32::kShareAll;
using win32::openForQuery;

// ReadFile and WriteFile take a DWORD count; stay well below it.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// FileRenameInfoEx; mingw-w64's headers hide it behind a wrong version test.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

std::uint64_t join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity id;
  id.device = info.dwVolumeSerialNumber;
  id.index = join(info.nFileIndexHigh, info.nFileIndexLow);
  id.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  id.modified =
      static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  return id;
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// The part of `path` up to and including its last separator ("" for a bare
// name, "C:" for a drive-relative one).
PathString folderPrefix(const PathString& path) {
  const std::size_t sep = path.find_last_of(L"\\/");
  if (sep != PathString::npos) return path.substr(0, sep + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return PathString();
}

// Paths into the device namespace (\\.\COM1, \\?\GLOBALROOT\..., \\?\C:
// for the volume itself) reach devices that a disk-type check would let by.
bool isDevicePath(const PathString& path) {
  auto starts = [&](const wchar_t* p) { return path.compare(0, std::wcslen(p), p) == 0; };
  if (starts(L"\\\\.\\") || starts(L"//./") || starts(L"\\\\?\\GLOBALROOT")) return true;
  return starts(L"\\\\?\\") && path.size() == 6 && path[5] == L':';
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool hasDriveAt(const PathString& path, std::size_t at) {
  if (path.size() < at + 2 || path[at + 1] != L':') return false;
  const wchar_t c = path[at];
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

FileError errorOf(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return FileError::Denied;
    case ERROR_WRITE_PROTECT:
      return FileError::ReadOnlyDisk;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileError::DiskFull;
    case ERROR_FILE_TOO_LARGE:
      return FileError::TooLarge;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileError::InUse;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileError::Exists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileError::Gone;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FileError::NoMemory;
    default:
      return FileError::Io;
  }
}

// Notes the last error, for a call about to report failure; gives `result`.
template <class T>
T failed(T result) {
  noteFileError(errorOf(GetLastError()));
  return result;
}

// The full name of `path` without its "\\?\" prefix.
PathString plainFullName(const PathString& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  PathString full(n, L'\0');
  if (n == 0) return path;
  n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  if (full.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + full.substr(7);
  if (full.compare(0, 4, L"\\\\?\\") == 0) return full.substr(4);
  return full;
}

// True when `final`, a handle's final path, is the folder entry `path`
// names, as the file system compares names (without case).
bool sameEntry(const PathString& path, const PathString& final) {
  const PathString a = plainFullName(path), b = plainFullName(final);
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

class Win32File final : public File {
 public:
  Win32File(HANDLE h, bool writable, DWORD volume, PathString folder)
      : h_(h), writable_(writable), volume_(volume), folder_(std::move(folder)) {}
  ~Win32File() override { CloseHandle(h_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      OVERLAPPED ov = at(offset + done);
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxTransfer));
      if (!ReadFile(h_, static_cast<char*>(buf) + done, want, &got, &ov)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<std::int64_t>(done);
  }

  bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (!writable_) return false;
    std::size_t done = 0;
    while (done < n) {
      OVERLAPPED ov = at(offset + done);
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxTransfer));
      if (!WriteFile(h_, static_cast<const char*>(buf) + done, want, &put, &ov) || put == 0) return failed(false);
      done += put;
    }
    return true;
  }

  bool size(std::uint64_t& out) override {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h_, &li)) return false;
    out = static_cast<std::uint64_t>(li.QuadPart);
    return true;
  }

  bool truncate(std::uint64_t length) override {
    if (!writable_ || length > static_cast<std::uint64_t>(INT64_MAX)) return false;
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(length);
    return (SetFilePointerEx(h_, li, nullptr, FILE_BEGIN) && SetEndOfFile(h_)) || failed(false);
  }

  // Allocates the clusters without moving the end of the file, so a full
  // volume or a quota shows here, before any byte is overwritten, and the
  // length stays as it was whatever happens (growing it and cutting it
  // back could leave it grown). Where the system cannot allocate ahead
  // (Wine), the room on the volume, as this user's quota sees it, is
  // compared instead. Windows has no per-process size limit.
  bool reserve(std::uint64_t length) override {
    std::uint64_t current = 0;
    if (!writable_ || !size(current)) return false;
    if (length <= current) return true;
    if (length > static_cast<std::uint64_t>(INT64_MAX)) return false;
    FILE_ALLOCATION_INFO alloc;
    alloc.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
    if (SetFileInformationByHandle(h_, FileAllocationInfo, &alloc, sizeof alloc)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_CALL_NOT_IMPLEMENTED && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
      noteFileError(errorOf(error));
      return false;
    }
    ULARGE_INTEGER avail;
    if (!GetDiskFreeSpaceExW(folder_.empty() ? nullptr : folder_.c_str(), &avail, nullptr, nullptr))
      return failed(false);
    if (avail.QuadPart >= length - current) return true;
    noteFileError(FileError::DiskFull);
    return false;
  }

  // A handle opened for reading has nothing of ours to push.
  bool sync() override { return !writable_ || FlushFileBuffers(h_) || failed(false); }

  bool identity(FileIdentity& out) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h_, &info)) return false;
    // The volume as seen at open: a file never changes volume, and Wine
    // reports serial 0 for a handle whose file has been renamed since.
    info.dwVolumeSerialNumber = volume_;
    out = identityOf(info);
    return true;
  }

  bool writable() const override { return writable_; }

 private:
  HANDLE h_;
  bool writable_;
  DWORD volume_;
  PathString folder_;
};

// Opens `path` only if it is a regular file on a disk; checks the handle
// itself, so nothing can swap the file between the check and the use.
HANDLE openRegular(const PathString& path, DWORD access, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    CloseHandle(h);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool fallsBackToReading(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_WRITE_PROTECT ||
         error == ERROR_LOCK_VIOLATION;
}

constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
// Newer than mingw-w64's headers: lets the rename by handle replace a
// read-only target, as the other branches do.
constexpr DWORD kRenameIgnoreReadOnly = 0x40;

DWORD lastErrorUnless(BOOL ok) { return ok ? 0 : GetLastError(); }

DWORD moveFile(const wchar_t* from, const wchar_t* to) { return lastErrorUnless(MoveFileExW(from, to, kMoveFlags)); }

// Windows 10's POSIX rename semantics: replaces `to` even while it has open
// handles (ours among them); those keep reading the old file.
DWORD renameOverOpen(const wchar_t* from, const wchar_t* to) {
  HANDLE h = CreateFileW(from, DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  const std::size_t chars = std::wcslen(to);
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + chars * sizeof(wchar_t);
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[bytes]());
  if (!buf) {
    CloseHandle(h);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.get());
  DWORD error = 0;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(chars * sizeof(wchar_t));
  std::memcpy(info->FileName, to, info->FileNameLength);
  // Windows 10 before 1809 knows POSIX semantics but not the read-only flag.
  for (DWORD extra : {kRenameIgnoreReadOnly, DWORD{0}}) {
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS | extra;
    error = lastErrorUnless(SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(bytes)));
    if (error != ERROR_INVALID_PARAMETER) break;
  }
  CloseHandle(h);
  return error;
}

// A read-only file must be made deletable first (a side file takes the
// target's attributes); if it still cannot go, it keeps them.
DWORD removeFile(const wchar_t* path) {
  if (DeleteFileW(path)) return 0;
  DWORD error = GetLastError();
  const DWORD attrs = GetFileAttributesW(path);
  if (error != ERROR_ACCESS_DENIED || attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY) ||
      !SetFileAttributesW(path, attrs & ~FILE_ATTRIBUTE_READONLY)) {
    return error;
  }
  error = lastErrorUnless(DeleteFileW(path));
  if (error != 0) SetFileAttributesW(path, attrs);
  return error;
}

// Takes `h` over as a File holding the lock that marks a save in progress:
// one byte far past any data, so it never stands in the way of reads and
// writes. Null, with `h` closed, when another handle holds the lock.
std::unique_ptr<File> lockedFile(HANDLE h, const PathString& folder) {
  OVERLAPPED ov = at(std::uint64_t{1} << 62);
  BY_HANDLE_FILE_INFORMATION info;
  std::unique_ptr<File> file;
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov) &&
      GetFileInformationByHandle(h, &info)) {
    file.reset(new (std::nothrow) Win32File(h, true, info.dwVolumeSerialNumber, folder));
  }
  if (!file) CloseHandle(h);
  return file;
}

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> open(const PathString& name) override {
    PathString path;
    if (name.empty() || isDevicePath(name) || !win32::systemPath(name, path)) return nullptr;
    bool writable = true;
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = openRegular(path, GENERIC_READ | GENERIC_WRITE, info);
    // An administrator (and anyone under Wine) gets write access to a
    // read-only file; the flag says no all the same.
    FileError why = FileError::None;
    if (h != INVALID_HANDLE_VALUE && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
      SetLastError(ERROR_ACCESS_DENIED);
      why = FileError::ReadOnlyFile;
    }
    if (h == INVALID_HANDLE_VALUE && fallsBackToReading(GetLastError())) {
      if (why == FileError::None) why = errorOf(GetLastError());
      writable = false;
      h = openRegular(path, GENERIC_READ, info);
      // Why it is read-only, for a save to tell.
      if (h != INVALID_HANDLE_VALUE && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) why = FileError::ReadOnlyFile;
      noteFileError(why);
    }
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    std::unique_ptr<File> file(new (std::nothrow)
                                   Win32File(h, writable, info.dwVolumeSerialNumber, folderPrefix(path)));
    if (!file) CloseHandle(h);
    return file;
  }

  bool identity(const PathString& name, FileIdentity& out) override {
    PathString path;
    if (!win32::systemPath(name, path)) return false;
    HANDLE h = openForQuery(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != FALSE;
    CloseHandle(h);
    if (ok) out = identityOf(info);
    return ok;
  }

  // The final path (links followed) in \\?\ form, or `path` if unknown.
  // Only a name that is itself a link (a reparse point) needs resolving:
  // through a folder link, the name is already the file's own entry.
  PathString resolve(const PathString& name) override {
    PathString path;
    if (!win32::systemPath(name, path)) return name;
    const DWORD attrs = GetFileAttributesW(path.c_str());
    // Wine shows a Unix symbolic link as the file it names, with no reparse
    // point: there the final path tells, the link's target's.
    const bool wine = win32::underWine();
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT) && !wine) return name;
    HANDLE h = openForQuery(path);
    if (h == INVALID_HANDLE_VALUE) return name;
    PathString out;
    const bool found = win32::finalPathOf(h, out);
    CloseHandle(h);
    if (!found) return name;
    return wine && sameEntry(path, out) ? name : out;
  }

  // Hidden, and writable until the swap (keepAcross() gives it the
  // target's attributes then), with what can only be had from creation.
  std::unique_ptr<File> createSide(const PathString& name, const PathString& sideName, SidePlace place) override {
    if (place == SidePlace::Elsewhere) return createElsewhere(sideName);
    // Each name made the system's apart: the folder part of both is the
    // same text, and an audio file's own name is none the system trims.
    PathString target, side;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!win32::systemPath(name, target) || !win32::systemPath(sideName, side) ||
        !GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return nullptr;
    }
    win32::CreationRights rights(target);
    if (!rights.ok()) return nullptr;
    const HANDLE h = CreateFileW(side.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, rights.attributes(), CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | (data.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED), nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed(nullptr);
    if (!win32::startLike(h, side, target, data)) {
      CloseHandle(h);
      DeleteFileW(side.c_str());
      return nullptr;
    }
    std::unique_ptr<File> file = lockedFile(h, folderPrefix(target));
    if (!file) DeleteFileW(side.c_str());
    return file;
  }

  std::unique_ptr<File> openSide(const PathString& name) override {
    PathString side;
    if (!win32::systemPath(name, side)) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = openRegular(side, GENERIC_READ | GENERIC_WRITE, info);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return lockedFile(h, folderPrefix(side));
  }

  // A record away from the file's folder (recordElsewhereName()): its
  // folders made, the file locked as a side file is.
  static std::unique_ptr<File> createElsewhere(const PathString& name) {
    PathString side;
    if (!win32::systemPath(name, side)) return nullptr;
    for (std::size_t at = side.find(L'\\', 7); at != PathString::npos; at = side.find(L'\\', at + 1)) {
      const PathString dir = side.substr(0, at);
      if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return failed(nullptr);
    }
    const HANDLE h = CreateFileW(side.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed(nullptr);
    std::unique_ptr<File> file = lockedFile(h, folderPrefix(side));
    if (!file) DeleteFileW(side.c_str());
    return file;
  }

  // One step wherever the system allows it. MoveFileExW does once no other
  // handle is open on `to`; while one is (another box), the rename by handle
  // with POSIX semantics does. Where that is missing too (older Windows,
  // Wine), `to` moves aside first, which open handles allow since all share
  // delete: for that moment the name is absent, but no reader sees a mix,
  // and `from` and the aside file are both whole until the new file has the
  // name. A failure moves the old file back; if even that fails, both stay
  // for the next open to finish the swap.
  bool replace(const PathString& fromName, const PathString& toName, const PathString& asideName) override {
    PathString from, to, aside;
    if (!win32::systemPath(fromName, from) || !win32::systemPath(toName, to) || !win32::systemPath(asideName, aside) ||
        !win32::keepAcross(from, to, aside)) {
      return false;
    }
    const win32::SwapSteps& steps = win32::swapSteps();
    const DWORD error = steps.moveOver(from.c_str(), to.c_str());
    if (error == 0) return true;
    noteFileError(errorOf(error));
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    if (steps.renameByHandle(from.c_str(), to.c_str()) == 0) return true;
    if (steps.moveAside(to.c_str(), aside.c_str()) != 0) return false;
    if (steps.moveIn(from.c_str(), to.c_str()) != 0) {
      steps.moveBack(aside.c_str(), to.c_str());
      return false;
    }
    // With handles still open on it the old file goes when the last one
    // closes; if it cannot go now, the next open removes it.
    steps.removeAside(aside.c_str());
    return true;
  }

  // MOVEFILE_WRITE_THROUGH has made every rename durable already; Windows
  // has no folder sync.
  bool syncFolder(const PathString&) override { return true; }

  bool remove(const PathString& name) override {
    PathString path;
    return win32::systemPath(name, path) && removeFile(path.c_str()) == 0;
  }
};

}  // namespace

namespace win32 {

// GetFullPathNameW folds "." and ".." and turns '/' into '\': the "\\?\"
// form takes a name as it is, with none of that.
bool finalPathOf(void* handle, PathString& out) {
  out.assign(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, &out[0], static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  if (n >= out.size()) {
    out.assign(n, L'\0');
    n = GetFinalPathNameByHandleW(handle, &out[0], static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= out.size()) return false;
  out.resize(n);
  return true;
}

bool systemPath(const PathString& path, PathString& out) {
  if (path.empty()) return false;
  std::size_t from = 0;
  if (path.compare(0, 4, L"\\\\?\\") == 0) from = path.compare(4, 4, L"UNC\\") == 0 ? 8 : 4;
  if (hasDriveAt(path, from)) from += 2;
  if (path.find(L':', from) != PathString::npos) return false;
  const bool drive = hasDriveAt(path, 0) && path.size() > 2 && isSeparator(path[2]);
  const bool unc =
      path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] != L'?' && path[2] != L'.';
  if (!drive && !unc) {
    out = path;
    return true;
  }
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  PathString full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  out = unc ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  return true;
}

SwapSteps defaultSwapSteps() { return SwapSteps{moveFile, renameOverOpen, moveFile, moveFile, moveFile, removeFile}; }

SwapSteps& swapSteps() {
  static SwapSteps steps = defaultSwapSteps();
  return steps;
}

}  // namespace win32

FileSystem& FileSystem::platform() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace sonomark
