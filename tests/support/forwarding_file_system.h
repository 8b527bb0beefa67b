// Bases for the tests' file systems: every call goes to the real file
// system, or to the real file, unless the test's own overrides it, so each
// shows only what it changes. Header only and free of GoogleTest: the
// plug-in's fault build links one of them.
#pragma once

#include <memory>

#include "tag/fs/file_system.h"

namespace sonomark::test {

class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> real) : real_(std::move(real)) {}

  std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override { return real_->read(offset, buf, n); }
  bool write(std::uint64_t offset, const void* buf, std::size_t n) override { return real_->write(offset, buf, n); }
  bool size(std::uint64_t& out) override { return real_->size(out); }
  bool truncate(std::uint64_t length) override { return real_->truncate(length); }
  bool reserve(std::uint64_t length) override { return real_->reserve(length); }
  bool sync() override { return real_->sync(); }
  bool identity(FileIdentity& out) override { return real_->identity(out); }
  bool writable() const override { return real_->writable(); }

 private:
  std::unique_ptr<File> real_;
};

class ForwardingFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> open(const PathString& path) override { return platform().open(path); }
  bool identity(const PathString& path, FileIdentity& out) override { return platform().identity(path, out); }
  PathString resolve(const PathString& path) override { return platform().resolve(path); }
  std::unique_ptr<File> createSide(const PathString& target, const PathString& side, SidePlace place) override {
    return platform().createSide(target, side, place);
  }
  std::unique_ptr<File> openSide(const PathString& side) override { return platform().openSide(side); }
  bool replace(const PathString& from, const PathString& to, const PathString& aside) override {
    return platform().replace(from, to, aside);
  }
  bool syncFolder(const PathString& path) override { return platform().syncFolder(path); }
  bool remove(const PathString& path) override { return platform().remove(path); }
};

}  // namespace sonomark::test
