// FileSystem on POSIX: descriptors, positional I/O, rename for the swap.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "tag/fs/file_system.h"

namespace sonomark {
namespace {

FileIdentity identityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

FileError errorOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return FileError::Denied;
    case EROFS:
      return FileError::ReadOnlyDisk;
    case ENOSPC:
    case EDQUOT:
      return FileError::DiskFull;
    case EFBIG:
      return FileError::TooLarge;
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK:
      return FileError::InUse;
    case EEXIST:
      return FileError::Exists;
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
      return FileError::Gone;
    case ENOMEM:
      return FileError::NoMemory;
    default:
      return FileError::Io;
  }
}

// Notes errno's error, for a call about to report failure; gives `result`.
template <class T>
T failed(T result) {
  noteFileError(errorOf(errno));
  return result;
}

// A call that failed with no errno of its own.
template <class T>
T failed(T result, FileError error) {
  noteFileError(error);
  return result;
}

// True when a file may grow to `length` under the process's file-size limit.
// Checked ahead, because crossing the limit raises a signal that would end
// the host.
// Read once per open file: a save's writes come in a burst.
class SizeLimit {
 public:
  bool allows(std::uint64_t length) {
    if (!read_) {
      struct rlimit lim;
      if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        most_ = static_cast<std::uint64_t>(lim.rlim_cur);
      }
      read_ = true;
    }
    return length <= most_;
  }

 private:
  bool read_ = false;
  std::uint64_t most_ = UINT64_MAX;
};

class PosixFile final : public File {
 public:
  // `opened`: the descriptor's status as its open checked it, taken for the
  // first size() and identity() until anything is written.
  PosixFile(int fd, bool writable, const struct stat* opened = nullptr) : fd_(fd), writable_(writable) {
    if (opened) {
      stat_ = *opened;
      statKnown_ = true;
    }
  }
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return failed(-1);
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
  }

  bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (!writable_) return failed(false, FileError::Denied);
    if (!limit_.allows(offset + n)) return failed(false, FileError::TooLarge);
    statKnown_ = false;
    std::size_t done = 0;
    while (done < n) {
      const ssize_t put =
          ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return failed(false);
      if (put == 0) return failed(false, FileError::Io);
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

  bool size(std::uint64_t& out) override {
    if (!status()) return failed(false);
    out = static_cast<std::uint64_t>(stat_.st_size);
    return true;
  }

  bool truncate(std::uint64_t length) override {
    if (!writable_) return failed(false, FileError::Denied);
    if (!limit_.allows(length)) return failed(false, FileError::TooLarge);
    statKnown_ = false;
    return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 || failed(false);
  }

  bool reserve(std::uint64_t length) override {
    std::uint64_t current = 0;
    if (!writable_) return failed(false, FileError::Denied);
    if (!size(current)) return false;
    if (length <= current) return true;
    if (!limit_.allows(length)) return failed(false, FileError::TooLarge);
    statKnown_ = false;
    // Allocate the blocks without changing the length, so running out of
    // room shows here, before anything is overwritten.
    const off_t from = static_cast<off_t>(current);
    const off_t count = static_cast<off_t>(length - current);
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, from, count) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return failed(false);
    struct statvfs vfs;
    if (::fstatvfs(fd_, &vfs) != 0) return failed(false);
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize >= length - current ||
           failed(false, FileError::DiskFull);
  }

  bool sync() override { return ::fsync(fd_) == 0 || failed(false); }

  bool identity(FileIdentity& out) override {
    if (!status()) return false;
    out = identityOf(stat_);
    return true;
  }

  bool writable() const override { return writable_; }

 private:
  // stat_ as the open left it, else read now.
  bool status() {
    if (statKnown_) return true;
    if (::fstat(fd_, &stat_) != 0) return false;
    statKnown_ = true;
    return true;
  }

  int fd_;
  bool writable_;
  SizeLimit limit_;
  struct stat stat_ {};
  bool statKnown_ = false;
};

// Opens without blocking (a FIFO would wait for a writer) and without
// becoming a controlling terminal, then checks the descriptor itself, so
// nothing can swap the file between the check and the use.
int openRegular(const std::string& path, int access, struct stat& st) {
  const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // F_SETFL sets only the status flags (append, non-blocking, ...): none of
  // them is wanted, so no F_GETFL first.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> open(const PathString& path) override {
    bool writable = true;
    struct stat st;
    int fd = openRegular(path, O_RDWR, st);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
      FileError why = errorOf(errno);
      writable = false;
      fd = openRegular(path, O_RDONLY, st);
      // Why it is read-only, for a save to tell: a file with no write bit
      // is the user's own choice; any other refusal is one of rights.
      if (fd >= 0 && why == FileError::Denied && (st.st_mode & 0222) == 0) why = FileError::ReadOnlyFile;
      noteFileError(why);
    }
    if (fd < 0) return failed(nullptr);
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd, writable, &st));
    if (!file) ::close(fd);
    return file;
  }

  bool identity(const PathString& path, FileIdentity& out) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    out = identityOf(st);
    return true;
  }

  // Only a name that is itself a link needs resolving: through a folder
  // that is a link, the name is already the file's own entry. One lstat
  // instead of one per part of the path, on every open.
  PathString resolve(const PathString& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    PathString out(real);
    std::free(real);
    return out;
  }

  std::unique_ptr<File> createSide(const PathString& target, const PathString& side, SidePlace place) override {
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) return failed(nullptr);
    if (place == SidePlace::Elsewhere) return createElsewhere(side);
    const int fd = ::open(side.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failed(nullptr);
    auto fail = [&] {
      noteFileError(errorOf(errno));
      ::close(fd);
      ::unlink(side.c_str());
      return nullptr;
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
    // The new file takes the old one's place, so it takes its owner and mode
    // too. A user may not give a file away (EPERM): the save then goes on
    // with the user as owner. Any other failure fails it.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) return fail();
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail();
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd, true));
    if (!file) return fail();
    return file;
  }

  std::unique_ptr<File> openSide(const PathString& side) override {
    const int fd = ::open(side.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return nullptr;
    }
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd, true));
    if (!file) {
      ::close(fd);
      return nullptr;
    }
    return file;
  }

  // rename() is one step everywhere: no name aside.
  bool replace(const PathString& from, const PathString& to, const PathString&) override {
    return ::rename(from.c_str(), to.c_str()) == 0 || failed(false);
  }

  bool syncFolder(const PathString& path) override {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return failed(false);
    const bool ok = ::fsync(dfd) == 0 || failed(false);
    ::close(dfd);
    return ok;
  }

  bool remove(const PathString& path) override { return ::unlink(path.c_str()) == 0; }

 private:
  // A record away from the file's folder: its folders made (the user's
  // alone), the file locked as a side file is.
  static std::unique_ptr<File> createElsewhere(const PathString& side) {
    for (std::size_t slash = side.find('/', 1); slash != std::string::npos; slash = side.find('/', slash + 1)) {
      const std::string dir = side.substr(0, slash);
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed(nullptr);
    }
    const int fd = ::open(side.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failed(nullptr);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      noteFileError(errorOf(errno));
      ::close(fd);
      ::unlink(side.c_str());
      return nullptr;
    }
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd, true));
    if (!file) {
      ::close(fd);
      ::unlink(side.c_str());
    }
    return file;
  }
};

}  // namespace

FileSystem& FileSystem::platform() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace sonomark
