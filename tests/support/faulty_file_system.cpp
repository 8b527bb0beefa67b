/*
 * Puts a gate in front of the platform's file system: a call is counted and logged by fails()
 * first, and reaches the real one only if it is not the call chosen to fail. Opened and side files
 * come back wrapped, and their calls pass through the same counter, so one number can point at a
 * file's write as well as at a replace. The wrappers keep a reference to the file system that made
 * them, which must therefore outlive them.
 */
#include "faulty_file_system.h"

namespace sonomark::test {
namespace {

class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFileSystem& fs, std::string name, std::unique_ptr<File> real)
      : fs_(fs), name_(std::move(name)), real_(std::move(real)) {}

  std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override {
    return fails("read") ? -1 : real_->read(offset, buf, n);
  }
  bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
    return !fails("write") && real_->write(offset, buf, n);
  }
  bool size(std::uint64_t& out) override { return !fails("size") && real_->size(out); }
  bool truncate(std::uint64_t length) override { return !fails("truncate") && real_->truncate(length); }
  bool reserve(std::uint64_t length) override { return !fails("reserve") && real_->reserve(length); }
  bool sync() override { return !fails("sync") && real_->sync(); }
  bool identity(FileIdentity& out) override { return !fails("identity") && real_->identity(out); }
  // Neither counted nor logged, so asking it shifts no call number.
  bool writable() const override { return real_->writable(); }

 private:
  bool fails(const char* call) { return fs_.fails(name_ + " " + call); }

  FaultyFileSystem& fs_;
  std::string name_;
  std::unique_ptr<File> real_;
};

}  // namespace

// Counting comes before the comparison, so numbers start at 1 and a `failAt_` of 0 never matches.
// Armed with 3, calls 1 and 2 pass, the third fails, and the fourth passes again because the
// counter has moved on.
bool FaultyFileSystem::fails(const std::string& what) {
  ++calls_;
  const bool fail = calls_ == failAt_;
  log_.push_back(fail ? what + " FAILED" : what);
  if (fail) {
    failed_ = true;
    noteFileError(FileError::Io);  // as a device error would; no stale reason stands for it
  }
  return fail;
}

std::string FaultyFileSystem::nameOf(const PathString& path) const {
  const auto it = sideNames_.find(path);
  return it == sideNames_.end() ? std::string("file") : it->second;
}

std::unique_ptr<File> FaultyFileSystem::open(const PathString& path) {
  if (fails("open")) return nullptr;
  std::unique_ptr<File> real = FileSystem::platform().open(path);
  // Null here is the platform's own failure: the call is logged without " FAILED" and failed() is
  // not set.
  if (!real) return nullptr;
  return std::make_unique<FaultyFile>(*this, "file", std::move(real));
}

bool FaultyFileSystem::identity(const PathString& path, FileIdentity& out) {
  return !fails("identity") && FileSystem::platform().identity(path, out);
}

// Failing, it does what the real one does when it cannot resolve: gives the
// path back as it came.
PathString FaultyFileSystem::resolve(const PathString& path) {
  return fails("resolve") ? path : FileSystem::platform().resolve(path);
}

std::unique_ptr<File> FaultyFileSystem::createSide(const PathString& target, const PathString& side, SidePlace place) {
  // The name is needed for the log before the file exists, but `sides_` moves on only once
  // creation succeeds: if "createSide side1" fails, the next attempt is side1 again.
  const std::string name = "side" + std::to_string(sides_ + 1);
  if (fails("createSide " + name)) return nullptr;
  std::unique_ptr<File> real = FileSystem::platform().createSide(target, side, place);
  if (!real) return nullptr;
  ++sides_;
  sideNames_[side] = name;
  return std::make_unique<FaultyFile>(*this, name, std::move(real));
}

std::unique_ptr<File> FaultyFileSystem::openSide(const PathString& side) {
  if (fails("openSide")) return nullptr;
  std::unique_ptr<File> real = FileSystem::platform().openSide(side);
  if (!real) return nullptr;
  // Remembered by path, so a later remove() of it logs "remove leftover" rather than "remove
  // file".
  sideNames_[side] = "leftover";
  return std::make_unique<FaultyFile>(*this, "leftover", std::move(real));
}

bool FaultyFileSystem::syncFolder(const PathString& path) {
  return !fails("syncFolder") && FileSystem::platform().syncFolder(path);
}

bool FaultyFileSystem::replace(const PathString& from, const PathString& to, const PathString& aside) {
  return !fails("replace " + nameOf(from)) && FileSystem::platform().replace(from, to, aside);
}

bool FaultyFileSystem::remove(const PathString& path) {
  // Counts without comparing to `failAt_`: a run armed with this call's number goes through with
  // failed() still false.
  ++calls_;
  log_.push_back("remove " + nameOf(path));
  return FileSystem::platform().remove(path);
}

}  // namespace sonomark::test
