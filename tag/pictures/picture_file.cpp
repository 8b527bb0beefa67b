#include "tag/pictures/picture_file.h"

#include "tag/save/file_names.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

#include "tag/fs/win32_paths.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace sonomark {
namespace {

PathString partName(const PathString& path) {
  PathString part = sideFileName(path);
  for (const char* s = ".new"; *s; ++s) part.push_back(static_cast<PathChar>(*s));
  return part;
}

#ifdef _WIN32

// Where the name stands: a folder, a file that may be replaced, nothing.
FileResult checkTarget(const PathString& sys) {
  const DWORD attrs = GetFileAttributesW(sys.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return FileResult::Ok;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return FileResult::IsFolder;
  if (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) return FileResult::WriteFailed;
  return FileResult::Ok;
}

// Attributes and rights come from the folder, as for any new file.
bool writeAll(const PathString& part, const TagLib::ByteVector& data, bool durable, const PathString&) {
  HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (unsigned int done = 0; ok && done < data.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<unsigned int>(data.size() - done, 1u << 24));
    DWORD put = 0;
    ok = WriteFile(h, data.data() + done, chunk, &put, nullptr) && put == chunk;
    done += put;
  }
  if (ok && durable) ok = FlushFileBuffers(h) != 0;
  return CloseHandle(h) && ok;
}

bool toSystem(const PathString& path, PathString& out) { return win32::systemPath(path, out); }

#else

FileResult checkTarget(const PathString& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? FileResult::Ok : FileResult::WriteFailed;
  if (S_ISDIR(st.st_mode)) return FileResult::IsFolder;
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), W_OK) != 0) return FileResult::WriteFailed;
  return FileResult::Ok;
}

// The mode of the file the part replaces, or what a new file gets.
mode_t modeFor(const PathString& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0666;
}

// The part takes the mode of the file it replaces.
bool writeAll(const PathString& part, const TagLib::ByteVector& data, bool durable, const PathString& path) {
  mode_t mode = modeFor(path);
  // A part left by a killed write is ours to replace.
  ::unlink(part.c_str());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < data.size();) {
    const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) done += static_cast<std::size_t>(put);
  }
  // umask applies to a new file as to any other the user makes.
  if (ok && mode == 0666) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (ok) ok = ::fchmod(fd, mode) == 0;
  if (ok && durable) ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool toSystem(const PathString& path, PathString& out) {
  out = path;
  return true;
}

#endif

}  // namespace

FileResult readWholeFile(FileSystem& fs, const PathString& path, std::uint64_t largest, TagLib::ByteVector& out) {
  std::unique_ptr<File> file = fs.open(path);
  std::uint64_t size = 0;
  if (!file || !file->size(size)) return FileResult::Unreadable;
  if (size > largest) return FileResult::TooLarge;
  TagLib::ByteVector bytes(static_cast<unsigned int>(size), '\0');
  if (file->read(0, bytes.data(), bytes.size()) != static_cast<std::int64_t>(size)) return FileResult::Unreadable;
  out = bytes;
  return FileResult::Ok;
}

FileResult writeFileReplacing(FileSystem& fs, const PathString& path, const TagLib::ByteVector& data, bool durable) {
  PathString sys, part;
  if (!toSystem(path, sys) || !toSystem(partName(path), part)) return FileResult::WriteFailed;
  const FileResult target = checkTarget(sys);
  if (target != FileResult::Ok) return target;
  // The rename and the folder's sync as a save's rewrite makes them; the
  // aside name from the name the system uses, which may differ from the one
  // given ("x.jpg." opens "x.jpg").
  if (!writeAll(part, data, durable, sys) || !fs.replace(partName(path), path, asideFileName(sys))) {
    fs.remove(partName(path));
    return FileResult::WriteFailed;
  }
  return !durable || fs.syncFolder(path) ? FileResult::Ok : FileResult::WriteFailed;
}

}  // namespace sonomark
