// A FileSystem whose files live in memory, for fuzzing: an input costs no
// disk and microseconds, while the stream, its commit and its side file run
// exactly as over the real one. POSIX path text; one process, one thread.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "tag/fs/file_system.h"

namespace sonomark::fuzz {

class MemoryFileSystem final : public FileSystem {
 public:
  using Bytes = std::vector<char>;

  // Puts `bytes` at `path`, replacing whatever was there.
  void put(const PathString& path, Bytes bytes);
  // The bytes at `path`, or null.
  const Bytes* get(const PathString& path) const;
  // How many files there are (the audio and any side file left behind).
  std::size_t count() const { return files_.size(); }
  void clear() { files_.clear(); }

  std::unique_ptr<File> open(const PathString& path) override;
  bool identity(const PathString& path, FileIdentity& out) override;
  PathString resolve(const PathString& path) override { return path; }
  std::unique_ptr<File> createSide(const PathString& target, const PathString& side, SidePlace place) override;
  std::unique_ptr<File> openSide(const PathString& side) override;
  bool replace(const PathString& temp, const PathString& target, const PathString& aside) override;
  bool syncFolder(const PathString&) override { return true; }
  bool remove(const PathString& path) override;

  // A file: shared bytes, so an open file sees replace() as a real one does
  // (it keeps the old bytes) and a write is seen by every reader.
  struct Node {
    Bytes bytes;
    std::uint64_t index = 0;
    std::int64_t version = 0;
    bool locked = false;
  };

 private:
  std::map<PathString, std::shared_ptr<Node>> files_;
  std::uint64_t nextIndex_ = 1;
};

}  // namespace sonomark::fuzz
