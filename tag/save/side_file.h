// SideFile: the one file a save keeps beside the audio (sideFileName()),
// for a rewritten copy or for the record of an in-place write. It owns the
// file: unless handed on or kept, it is closed and removed when it goes, so
// no path of the save can leave one behind by forgetting to.
#pragma once

#include <memory>

#include "tag/fs/file_system.h"
#include "tag/save/file_names.h"

namespace sonomark {

class SideFile {
 public:
  SideFile() = default;
  ~SideFile() { remove(); }
  SideFile(SideFile&& o) noexcept;
  SideFile& operator=(SideFile&& o) noexcept;
  SideFile(const SideFile&) = delete;
  SideFile& operator=(const SideFile&) = delete;

  // A new, empty side file of `target`, locked while it is open; empty on
  // failure, and when one is there already.
  static SideFile create(FileSystem& fs, const PathString& target);
  // The side file of `target` that no running save holds; empty when none.
  static SideFile leftover(FileSystem& fs, const PathString& target);
  // The same at `path`, away from target's folder (recordElsewhereName()):
  // empty when `path` is.
  static SideFile createAt(FileSystem& fs, const PathString& target, const PathString& path);
  static SideFile leftoverAt(FileSystem& fs, const PathString& path);

  explicit operator bool() const { return file_ != nullptr; }
  File& file() { return *file_; }
  const PathString& path() const { return path_; }

  // The file now lives under another name (it was renamed into place): the
  // caller takes the open file, and nothing is removed.
  std::unique_ptr<File> handOn();
  // Closes it and leaves it on disk, for the next open to deal with.
  void keep();
  // Closes and removes it now; nothing when empty.
  void remove();

 private:
  SideFile(FileSystem& fs, PathString path, std::unique_ptr<File> file)
      : fs_(&fs), path_(std::move(path)), file_(std::move(file)) {}

  FileSystem* fs_ = nullptr;
  PathString path_;
  std::unique_ptr<File> file_;
};

}  // namespace sonomark
