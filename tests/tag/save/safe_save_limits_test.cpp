// Saves that run out of room: a full file system and the process's file-size
// limit (the library alone reports success here and leaves a cut-off file),
// and a process that runs out of memory, where nothing may be thrown.
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "address_space_cap.h"
#include "child_process.h"
#include "format_cases.h"
#include "scratch.h"
#include "tag/fs/file_system.h"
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
  EXPECT_EQ(h.lastFailure(), SaveFailure::DiskFull);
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
  EXPECT_EQ(h.lastFailure(), SaveFailure::FileTooLarge);
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(h.setText(TagField::Comment, big.c_str()), TagStatus::Ok);
}

// What a child below ended with; anything but Done fails the test.
enum ChildResult : int { Done, NoOpen, NoCap, Threw, WrongStatus, FileChanged, Unusable, NoSoundFile };

std::string describe(const ChildOutcome& out) {
  static const char* const kWhat[] = {"done",
                                      "the fixture did not open",
                                      "the cap could not be set",
                                      "an exception left the handle",
                                      "the set gave neither SaveFailed nor OutOfMemory",
                                      "the file changed",
                                      "the handle failed once memory was back",
                                      "the file opened but does not read"};
  if (!out.finished || out.exitCode < 0 || out.exitCode > NoSoundFile) return out.what;
  return kWhat[out.exitCode];
}

constexpr std::uint64_t kMiB = 1024 * 1024;

// A value far beyond any tag, set where memory runs out while the library's
// text is made from it (four bytes a character here): a status, not an
// exception, the file as it was, and a handle that saves once memory is back.
TEST(SaveMemory, HugeValueUnderAMemoryCapFailsWithAStatusAndKeepsTheFile) {
  if (!kAddressSpaceCapWorks) GTEST_SKIP() << kAddressSpaceCapSkip;
  ScratchDir scratch;
  const fs::path path = scratch.copy("tagged.mp3", "song.mp3");
  const std::vector<char> before = readBytes(path);
  const ChildOutcome out = runInChild(
      [&] {
        TagHandle h;
        if (!h.openFile(path.c_str())) return NoOpen;
        const std::string huge(100 * kMiB, 't');
        if (!capAddressSpace(64 * kMiB)) return NoCap;
        TagStatus status = TagStatus::Ok;
        try {
          status = h.setText(TagField::Title, huge.c_str());
        } catch (...) {
          return Threw;
        }
        liftAddressSpaceCap();
        if (status != TagStatus::SaveFailed && status != TagStatus::OutOfMemory) return WrongStatus;
        if (readBytes(path) != before) return FileChanged;
        if (h.setText(TagField::Title, "After") != TagStatus::Ok) return Unusable;
        return Done;
      },
      std::chrono::seconds(120));
  EXPECT_TRUE(out.finished && out.exitCode == Done) << describe(out);
}

void put(std::vector<char>& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[at + i] = static_cast<char>(v & 0xFF);
}

// An MP4 whose title atom claims, by a 64-bit size, more than 4 GiB, in a
// sparse file that long: the library reads each item atom whole, asking the
// stream for a block longer than a ByteVector can count. The read must be cut
// to what the block holds (here no memory is left for even that, so the open
// fails); handed more than it holds, it would write past the block's end.
TEST(SaveMemory, AtomLongerThanAByteVectorCanCountFailsTheOpenCleanly) {
  if (!kAddressSpaceCapWorks) GTEST_SKIP() << kAddressSpaceCapSkip;
  const std::uint64_t item = (std::uint64_t{1} << 32) + 4096;  // the title atom, its header included
  std::vector<char> head = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ',
                            0, 0, 2, 0,  'M', '4', 'A', ' ', 'm', 'p', '4', '2'};
  // moov > udta > meta > ilst > the title, each with a 64-bit size.
  const char* const names[] = {"moov", "udta", "meta", "ilst", "\xA9nam"};
  for (int i = 0; i < 5; ++i) {
    const std::size_t at = head.size();
    head.resize(at + 16);
    put(head, at, 1, 4);
    std::memcpy(&head[at + 4], names[i], 4);
    put(head, at + 8, item + 16 * (4 - i), 8);
  }
  ScratchDir scratch;
  const fs::path path = scratch.path() / "big.m4a";
  std::ofstream(path, std::ios::binary).flush();
  {
    std::unique_ptr<File> file = FileSystem::platform().open(path.native());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->truncate(24 + 64 + item));
    ASSERT_TRUE(file->write(0, head.data(), head.size()));
  }
  const fs::path good = scratch.copy("tagged.mp3", "good.mp3");
  const ChildOutcome out = runInChild(
      [&] {
        if (!capAddressSpace(256 * kMiB)) return NoCap;
        TagHandle h;
        if (h.openFile(path.c_str())) {
          std::string title;
          if (h.getText(TagField::Title, title) != TagStatus::Ok) return NoSoundFile;
        }
        // The process is sound after it: another file opens and saves.
        if (!h.openFile(good.c_str())) return NoOpen;
        return h.setText(TagField::Title, "After") == TagStatus::Ok ? Done : Unusable;
      },
      std::chrono::seconds(120));
  EXPECT_TRUE(out.finished && out.exitCode == Done) << describe(out);
}

INSTANTIATE_TEST_SUITE_P(All, SaveLimits, testing::ValuesIn(formatCases()), formatCaseName);

}  // namespace
}  // namespace sonomark::test
