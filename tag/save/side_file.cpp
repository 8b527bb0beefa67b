/*
 * Each factory wraps the file the file system gave it, or returns an empty object when it gave
 * none. A non-null open file marks ownership, and remove(), which destruction and move assignment
 * also run, deletes only then. handOn() and keep() therefore leave the file on disk by emptying
 * that pointer.
 */
#include "tag/save/side_file.h"

#include <utility>

namespace sonomark {

// The moved-from object keeps its fs_, but its file_ is now null, so its destructor removes
// nothing.
SideFile::SideFile(SideFile&& o) noexcept : fs_(o.fs_), path_(std::move(o.path_)), file_(std::move(o.file_)) {}

SideFile& SideFile::operator=(SideFile&& o) noexcept {
  if (this != &o) {
    // The file owned until now goes first: overwriting file_ alone would close it but leave it on
    // disk.
    remove();
    fs_ = o.fs_;
    path_ = std::move(o.path_);
    file_ = std::move(o.file_);
  }
  return *this;
}

SideFile SideFile::create(FileSystem& fs, const PathString& target) {
  PathString path = sideFileName(target);
  std::unique_ptr<File> file = fs.createSide(target, path, SidePlace::Beside);
  if (!file) return SideFile();
  return SideFile(fs, std::move(path), std::move(file));
}

SideFile SideFile::leftover(FileSystem& fs, const PathString& target) { return leftoverAt(fs, sideFileName(target)); }

SideFile SideFile::createAt(FileSystem& fs, const PathString& target, const PathString& path) {
  if (path.empty()) return SideFile();
  std::unique_ptr<File> file = fs.createSide(target, path, SidePlace::Elsewhere);
  if (!file) return SideFile();
  return SideFile(fs, path, std::move(file));
}

SideFile SideFile::leftoverAt(FileSystem& fs, const PathString& path) {
  if (path.empty()) return SideFile();
  std::unique_ptr<File> file = fs.openSide(path);
  if (!file) return SideFile();
  return SideFile(fs, path, std::move(file));
}

std::unique_ptr<File> SideFile::handOn() {
  path_.clear();
  return std::move(file_);
}

void SideFile::keep() {
  file_.reset();
  path_.clear();
}

void SideFile::remove() {
  if (!file_) return;
  file_.reset();  // closed first: Windows removes no open file
  fs_->remove(path_);
  path_.clear();
}

}  // namespace sonomark
