// Small helpers whose POSIX and Windows forms differ (platform_posix.cpp,
// platform_win32.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"

namespace sonomark::test {

long processId();

// A folder whose files cannot be written, whoever runs the test: a tmpfs
// mounted read-only when running as root (mode bits do not stop root),
// mode bits otherwise. Check ok() first; it is false where neither works.
class ReadOnlyDir {
 public:
  // Puts a copy of each file into the folder, then makes it read-only.
  explicit ReadOnlyDir(const std::vector<std::filesystem::path>& files);
  ~ReadOnlyDir();
  ReadOnlyDir(const ReadOnlyDir&) = delete;
  ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

  bool ok() const { return ok_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  ScratchDir scratch_;
  std::filesystem::path path_;
  std::vector<void*> holds_;  // Windows: handles that deny others writing
  bool mounted_ = false;
  bool ok_ = false;
};

}  // namespace sonomark::test
