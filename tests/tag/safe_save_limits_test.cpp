// Saves that run out of room: a full file system and the process's file-size
// limit. The library alone reports success here and leaves a cut-off file.
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "format_cases.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

// A small tmpfs holding one copy of the fixture, the rest filled up.
class FullDisk {
 public:
  FullDisk(const ScratchDir& scratch, const FormatCase& c) : dir_(scratch.path() / "full") {
    fs::create_directories(dir_);
    if (::geteuid() != 0 || ::mount("sonomark-full", dir_.c_str(), "tmpfs", 0, "size=256k") != 0) return;
    mounted_ = true;
    file_ = dir_ / c.copyAs;
    fs::copy_file(fixturePath(c.fixture), file_);
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    const std::vector<char> block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  ~FullDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool ok() const { return mounted_; }
  const fs::path& file() const { return file_; }
  void makeRoom() { fs::remove(dir_ / "filler"); }

 private:
  fs::path dir_, file_;
  bool mounted_ = false;
};

class SaveLimits : public testing::TestWithParam<FormatCase> {};

TEST_P(SaveLimits, FullDiskFailsAndKeepsTheFile) {
  ScratchDir scratch;
  FullDisk disk(scratch, GetParam());
  if (!disk.ok()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const std::vector<char> before = readBytes(disk.file());
  const AudioSignature audio = audioSignature(disk.file());
  // Within every format's limits (an ASF comment holds 32767 UTF-16 units).
  const std::string big(30000, 'b');

  TagHandle h;
  ASSERT_TRUE(h.openFile(disk.file().c_str()));
  EXPECT_EQ(h.setText(TagField::Comment, big.c_str()), TagStatus::SaveFailed);
  EXPECT_EQ(readBytes(disk.file()), before);
  std::string comment;
  ASSERT_EQ(h.getText(TagField::Comment, comment), TagStatus::Ok);
  EXPECT_EQ(comment, "");

  disk.makeRoom();
  EXPECT_EQ(h.setText(TagField::Comment, big.c_str()), TagStatus::Ok);
  EXPECT_EQ(audioSignature(disk.file()), audio);
}

// The limit signal would end the process; a real host may ignore it or not,
// and the handle must check ahead either way.
TEST_P(SaveLimits, FileSizeLimitFailsAndKeepsTheFile) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
  const std::vector<char> before = readBytes(path);
  // Within every format's limits (an ASF comment holds 32767 UTF-16 units).
  const std::string big(30000, 'b');

  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(before.size() + 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  const TagStatus status = h.setText(TagField::Comment, big.c_str());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);

  EXPECT_EQ(status, TagStatus::SaveFailed);
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(h.setText(TagField::Comment, big.c_str()), TagStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(All, SaveLimits, testing::ValuesIn(formatCases()), formatCaseName);

}  // namespace
}  // namespace sonomark::test
