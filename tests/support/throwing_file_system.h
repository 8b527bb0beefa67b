// A FileSystem over the platform's whose files throw from chosen reads or
// writes, as the library and the standard library do when a malformed file
// makes them ask for more memory than there is. The tag layer and the
// plug-in must turn that into a failed open or save, never let it out.
#pragma once

#include <functional>
#include <memory>

#include "forwarding_file_system.h"

namespace sonomark::test {

class ThrowingFileSystem final : public ForwardingFileSystem {
 public:
  enum class Op { Read, Write };
  // Asked before every read and write of a file opened through this file
  // system: true makes that call throw (std::length_error for a read,
  // std::bad_alloc for a write) instead of doing anything.
  using Rule = std::function<bool(Op, const PathString& path)>;

  explicit ThrowingFileSystem(Rule rule) : rule_(std::move(rule)) {}

  std::unique_ptr<File> open(const PathString& path) override;
  std::unique_ptr<File> createSide(const PathString& target, const PathString& side, SidePlace place) override;

 private:
  std::unique_ptr<File> wrap(std::unique_ptr<File> real, const PathString& path);
  Rule rule_;
};

}  // namespace sonomark::test
