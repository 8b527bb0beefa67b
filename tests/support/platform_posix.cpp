// Test helpers whose POSIX and Windows forms differ.
#include <sys/mount.h>
#include <unistd.h>

#include <system_error>

#include "platform.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace sonomark::test {

long processId() { return static_cast<long>(::getpid()); }

ReadOnlyDir::ReadOnlyDir(const std::vector<fs::path>& files) {
  path_ = scratch_.path() / "ro";
  std::error_code ec;
  fs::create_directories(path_, ec);
  if (ec) return;
  if (::geteuid() == 0) {
    // Mounted before the copying, since a mount hides whatever the folder held.
    if (::mount("sonomark-ro", path_.c_str(), "tmpfs", 0, "size=4m") != 0) return;
    // Noted at once, so the destructor still unmounts when a later step returns early.
    mounted_ = true;
  }
  for (const fs::path& f : files) {
    fs::copy_file(f, path_ / f.filename(), ec);
    if (ec) return;
  }
  if (mounted_) {
    if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return;
  } else {
    for (const fs::path& f : files) fs::permissions(path_ / f.filename(), fs::perms::owner_read, ec);
    // Without write permission on the folder, names in it cannot be added, replaced or removed
    // either.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec, ec);
  }
  ok_ = true;
}

ReadOnlyDir::~ReadOnlyDir() {
  // A lazy unmount works even with a file still open, and runs before scratch_ is destroyed and
  // its folder removed.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace sonomark::test
