/*
 * Keeps whole files in memory as nodes found by path, each with its bytes, an index, a version and
 * a lock flag. A handle shares ownership of its node and reads and writes it directly, so it keeps
 * working on the same bytes after the path is renamed, replaced or removed.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace sonomark::fuzz {
namespace {

// Writes past this are refused, as a full disk would: a runaway save must
// end, not exhaust the fuzzer's memory.
constexpr std::uint64_t kMostBytes = 256 * 1024 * 1024;

class MemoryFile final : public File {
 public:
  // The lock belongs to the node and lasts as long as this handle: openSide() refuses the file
  // until the destructor clears the flag.
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, bool lock) : node_(std::move(node)), lock_(lock) {
    if (lock_) node_->locked = true;
  }
  ~MemoryFile() override {
    if (lock_) node_->locked = false;
  }

  std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override {
    const auto& b = node_->bytes;
    // Must come before the subtraction below, which would wrap for an offset past the end. With 10
    // bytes, a read of 4 at offset 8 returns 2.
    if (offset >= b.size()) return 0;
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, b.size() - offset));
    std::memcpy(buf, b.data() + offset, got);
    return static_cast<std::int64_t>(got);
  }
  bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (offset + n > kMostBytes) return false;
    auto& b = node_->bytes;
    // A write past the end fills the gap with zeros: 2 bytes at offset 6 of a 4-byte file make it
    // 8 long, with bytes 4 and 5 zero.
    if (b.size() < offset + n) b.resize(static_cast<std::size_t>(offset + n), '\0');
    std::memcpy(b.data() + offset, buf, n);
    // Lets identity() tell an edit that leaves the size unchanged.
    ++node_->version;
    return true;
  }
  bool size(std::uint64_t& out) override {
    out = node_->bytes.size();
    return true;
  }
  bool truncate(std::uint64_t length) override {
    if (length > kMostBytes) return false;
    node_->bytes.resize(static_cast<std::size_t>(length), '\0');
    ++node_->version;
    return true;
  }
  // Answers only whether the length would fit; size and version stay as they are.
  bool reserve(std::uint64_t length) override { return length <= kMostBytes; }
  bool sync() override { return true; }
  bool identity(FileIdentity& out) override {
    out = FileIdentity{1, node_->index, node_->bytes.size(), node_->version};
    return true;
  }
  bool writable() const override { return true; }

 private:
  std::shared_ptr<MemoryFileSystem::Node> node_;
  bool lock_;
};

}  // namespace

// An existing path gets a new node with a new index, so its identity changes even when the bytes
// are equal.
void MemoryFileSystem::put(const PathString& path, Bytes bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  node->index = nextIndex_++;
  files_[path] = std::move(node);
}

// The pointer leads into the live node: later writes show through it, and after a replace() it
// must be fetched again.
const MemoryFileSystem::Bytes* MemoryFileSystem::get(const PathString& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second->bytes;
}

std::unique_ptr<File> MemoryFileSystem::open(const PathString& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return nullptr;
  return std::make_unique<MemoryFile>(it->second, false);
}

bool MemoryFileSystem::identity(const PathString& path, FileIdentity& out) {
  auto it = files_.find(path);
  if (it == files_.end()) return false;
  out = FileIdentity{1, it->second->index, it->second->bytes.size(), it->second->version};
  return true;
}

std::unique_ptr<File> MemoryFileSystem::createSide(const PathString& target, const PathString& side, SidePlace) {
  if (!files_.count(target) || files_.count(side)) return nullptr;
  put(side, {});
  return std::make_unique<MemoryFile>(files_[side], true);
}

std::unique_ptr<File> MemoryFileSystem::openSide(const PathString& side) {
  auto it = files_.find(side);
  if (it == files_.end() || it->second->locked) return nullptr;
  return std::make_unique<MemoryFile>(it->second, true);
}

// Every rename is one step here: no name aside.
bool MemoryFileSystem::replace(const PathString& temp, const PathString& target, const PathString&) {
  auto it = files_.find(temp);
  if (it == files_.end()) return false;
  // The target takes over the temp file's node, index and version included.
  files_[target] = it->second;
  files_.erase(it);
  return true;
}

bool MemoryFileSystem::remove(const PathString& path) { return files_.erase(path) != 0; }

}  // namespace sonomark::fuzz
