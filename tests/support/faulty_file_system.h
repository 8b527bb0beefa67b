// A FileSystem over the real one that logs every call in order and fails one
// chosen call: reads, sizes and identity checks as well as writes, syncs,
// side-file creation and replace. Calls are numbered from the last arm(), so
// call N of a clean run's log() is call N of a run armed with N; that one
// fails without doing anything. Arm with 0 to learn what a scenario calls.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tag/fs/file_system.h"

namespace sonomark::test {

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(int failAt = 0) { arm(failAt); }

  // Numbers calls afresh from here, failing call `failAt` (0: none), and
  // empties the log.
  void arm(int failAt) {
    failAt_ = failAt;
    calls_ = 0;
    failed_ = false;
    log_.clear();
  }
  int calls() const { return calls_; }
  bool failed() const { return failed_; }

  // Every call since arm(), in order: "<file> <call>" for a file's calls,
  // where <file> is "file" for one opened and "side1", "side2"... for new
  // ones in order of creation ("side1 write", "side1 sync"), and the call
  // alone for the file system's ("open", "createSide side1", "replace side1").
  const std::vector<std::string>& log() const { return log_; }

  // Logs `what`; true when this call is the one to fail. A failed call is
  // logged with " FAILED" after it.
  bool fails(const std::string& what);

  std::unique_ptr<File> open(const PathString& path) override;
  bool identity(const PathString& path, FileIdentity& out) override;
  PathString resolve(const PathString& path) override;
  std::unique_ptr<File> createSide(const PathString& target, const PathString& side, SidePlace place) override;
  // Failing, it finds no side file left behind.
  std::unique_ptr<File> openSide(const PathString& side) override;
  bool replace(const PathString& from, const PathString& to, const PathString& aside) override;
  bool syncFolder(const PathString& path) override;
  // Numbered and logged but never failed: it is the clean-up after a failure.
  bool remove(const PathString& path) override;

 private:
  std::string nameOf(const PathString& path) const;

  int failAt_ = 0;
  int calls_ = 0;
  bool failed_ = false;
  int sides_ = 0;
  std::vector<std::string> log_;
  std::map<PathString, std::string> sideNames_;
};

}  // namespace sonomark::test
