// A FileSystem over the real one that fails one chosen write-side call: every
// write, truncate, reserve, sync, temp-file creation and replace is counted,
// and the one whose number is `failAt` fails without doing anything. Run a
// scenario once with failAt 0 to learn how many calls it makes.
#pragma once

#include <memory>

#include "tag/file_system.h"

namespace sonomark::test {

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(int failAt = 0) : failAt_(failAt) {}

  int calls() const { return calls_; }
  bool failed() const { return failed_; }

  // True when this call is the one to fail.
  bool fails() {
    ++calls_;
    if (calls_ != failAt_) return false;
    failed_ = true;
    return true;
  }

  std::unique_ptr<File> open(const PathString& path) override;
  bool identity(const PathString& path, FileIdentity& out) override {
    return FileSystem::platform().identity(path, out);
  }
  PathString resolve(const PathString& path) override { return FileSystem::platform().resolve(path); }
  std::unique_ptr<File> createTemp(const PathString& target, PathString& tempPath) override;
  bool replace(const PathString& temp, const PathString& target) override {
    return !fails() && FileSystem::platform().replace(temp, target);
  }
  bool remove(const PathString& path) override { return FileSystem::platform().remove(path); }

 private:
  int failAt_;
  int calls_ = 0;
  bool failed_ = false;
};

}  // namespace sonomark::test
