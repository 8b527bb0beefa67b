// Special files named like audio: opening one must fail at once. A FIFO
// would otherwise block the host until some writer came along. Each open runs
// in a child the test kills at a deadline, so a blocking open fails the test
// rather than hanging it, and as an unprivileged user when the tests run as
// root: root may open a FIFO for writing as well, which never blocks, and
// would hide a read-only open that does.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "child_process.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kDeadline(10);

// Readable by everyone, writable by no one but root: the unprivileged user
// can only open it for reading, the open that waits for a writer.
bool makeReadOnlyFifo(const fs::path& p) { return ::mkfifo(p.c_str(), 0444) == 0 && ::chmod(p.c_str(), 0444) == 0; }
bool makeFifo(const fs::path& p) { return ::mkfifo(p.c_str(), 0666) == 0 && ::chmod(p.c_str(), 0666) == 0; }

bool makeSocket(const fs::path& p) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (s < 0 || p.string().size() >= sizeof addr.sun_path) return false;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
  const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return ok;
}

bool linkDevice(const fs::path& p) {
  std::error_code ec;
  fs::create_symlink("/dev/zero", p, ec);
  return !ec;
}

TEST(SpecialFiles, FailToOpenAtOnce) {
  const std::pair<const char*, bool (*)(const fs::path&)> cases[] = {
      {"song.mp3", makeReadOnlyFifo}, {"pipe.mp3", makeFifo}, {"sock.mp3", makeSocket}, {"zero.mp3", linkDevice}};
  ScratchDir scratch;
  // The unprivileged child must reach the folder.
  fs::permissions(scratch.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  for (const auto& [name, make] : cases) {
    const fs::path path = scratch.path() / name;
    ASSERT_TRUE(make(path)) << name;
    const ChildOutcome child = runInChild(
        [&path] {
          TagHandle h;
          const bool opened = h.openFile(path.c_str());
          return opened || h.isOpen() ? 1 : 0;
        },
        kDeadline, true);
    EXPECT_TRUE(child.finished) << name << ": the open blocked, " << child.what;
    EXPECT_EQ(child.exitCode, 0) << name << ": " << child.what;
  }
}

}  // namespace
}  // namespace sonomark::test
