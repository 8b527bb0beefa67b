/*
 * Both ways of getting a file, open and createSide, go through wrap, which puts the platform's
 * file inside one that consults the shared rule before forwarding a read or write.
 */
#include "throwing_file_system.h"

#include <new>
#include <stdexcept>

namespace sonomark::test {
namespace {

class ThrowingFile final : public ForwardingFile {
 public:
  ThrowingFile(const ThrowingFileSystem::Rule& rule, PathString path, std::unique_ptr<File> real)
      : ForwardingFile(std::move(real)), rule_(rule), path_(std::move(path)) {}

  std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override {
    if (rule_(ThrowingFileSystem::Op::Read, path_)) throw std::length_error("test: read throws");
    return ForwardingFile::read(offset, buf, n);
  }
  bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (rule_(ThrowingFileSystem::Op::Write, path_)) throw std::bad_alloc();
    return ForwardingFile::write(offset, buf, n);
  }

 private:
  // A reference to the rule held by the ThrowingFileSystem, not a copy, so that file system must
  // outlive each file it hands out.
  const ThrowingFileSystem::Rule& rule_;
  PathString path_;
};

}  // namespace

std::unique_ptr<File> ThrowingFileSystem::wrap(std::unique_ptr<File> real, const PathString& path) {
  // A failed open or create stays null, so callers see the failure instead of a wrapper around
  // nothing.
  if (!real) return nullptr;
  return std::make_unique<ThrowingFile>(rule_, path, std::move(real));
}

std::unique_ptr<File> ThrowingFileSystem::open(const PathString& path) { return wrap(platform().open(path), path); }

std::unique_ptr<File> ThrowingFileSystem::createSide(const PathString& target, const PathString& side,
                                                     SidePlace place) {
  // The rule is given the target's path, not the side file's: one that matches "song.mp3" also
  // hits the side files made for it.
  return wrap(platform().createSide(target, side, place), target);
}

}  // namespace sonomark::test
