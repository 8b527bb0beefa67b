#include "faulty_file_system.h"

namespace sonomark::test {
namespace {

class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> real) : fs_(fs), real_(std::move(real)) {}

  std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override { return real_->read(offset, buf, n); }
  bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
    return !fs_.fails() && real_->write(offset, buf, n);
  }
  bool size(std::uint64_t& out) override { return real_->size(out); }
  bool truncate(std::uint64_t length) override { return !fs_.fails() && real_->truncate(length); }
  bool reserve(std::uint64_t length) override { return !fs_.fails() && real_->reserve(length); }
  bool sync() override { return !fs_.fails() && real_->sync(); }
  bool identity(FileIdentity& out) override { return real_->identity(out); }
  bool writable() const override { return real_->writable(); }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<File> real_;
};

}  // namespace

std::unique_ptr<File> FaultyFileSystem::open(const PathString& path) {
  std::unique_ptr<File> real = FileSystem::platform().open(path);
  if (!real) return nullptr;
  return std::make_unique<FaultyFile>(*this, std::move(real));
}

std::unique_ptr<File> FaultyFileSystem::createTemp(const PathString& target, PathString& tempPath) {
  if (fails()) return nullptr;
  std::unique_ptr<File> real = FileSystem::platform().createTemp(target, tempPath);
  if (!real) return nullptr;
  return std::make_unique<FaultyFile>(*this, std::move(real));
}

}  // namespace sonomark::test
