// Special files named like audio: opening one must fail at once. A FIFO
// would otherwise block the host until some writer came along.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

bool makeFifo(const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }

// Binding is what creates the socket's entry on disk, and that entry stays after the descriptor is
// closed, so the test still finds it.
bool makeSocket(const fs::path& p) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path as long as the array is refused too, since its ending null would not fit and a cut path
  // would bind under another name.
  if (s < 0 || p.string().size() >= sizeof addr.sun_path) return false;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
  const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return ok;
}

// The link's target can be read without end, so a reader that waits for end of file would never
// stop.
bool linkDevice(const fs::path& p) {
  std::error_code ec;
  fs::create_symlink("/dev/zero", p, ec);
  return !ec;
}

TEST(SpecialFiles, FailToOpenAtOnce) {
  const std::pair<const char*, bool (*)(const fs::path&)> cases[] = {
      {"pipe.mp3", makeFifo}, {"sock.mp3", makeSocket}, {"zero.mp3", linkDevice}};
  ScratchDir scratch;
  for (const auto& [name, make] : cases) {
    const fs::path path = scratch.path() / name;
    ASSERT_TRUE(make(path)) << name;
    TagHandle h;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(h.openFile(path.c_str())) << name;
    // Catches an open that does refuse the file, but only after waiting or reading for a while.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << name;
    EXPECT_FALSE(h.isOpen());
  }
}

}  // namespace
}  // namespace sonomark::test
