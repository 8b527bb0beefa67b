// Why a set failed, as the handle tells it (lastFailure()): the failing file
// call's error or what the save's checks found, for each everyday cause. The
// cases that turn on rights run as an unprivileged user when the tests run as
// root, since mode bits do not stop root.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "faulty_file_system.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

constexpr int kNotFailed = 100;  // the child's answer when the set did not fail

struct ReasonCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  // Readies the folder and the file before the child runs; false skips the
  // case (with the reason in `skip`).
  std::function<bool(const fs::path& dir, const fs::path& file, std::string& skip)> prepare;
  // In the child, after the file opened: anything that must happen between
  // the open and the set.
  std::function<void(const fs::path& file)> between;
  // The set, on the open handle.
  std::function<TagStatus(TagHandle& h)> set;
  bool unprivileged;
  SaveFailure expected;
};

bool asRootOnly(std::string& skip) {
  if (::geteuid() == 0) return true;
  skip = "needs root, to make a file its owner's alone for an unprivileged child";
  return false;
}

TagStatus setTitle(TagHandle& h) { return h.setText(TagField::Title, "A new title"); }

// The folder that stays not writable for the child: the test's state folder
// points there too, so a record has nowhere to go.
constexpr const char* kNowhere = "/proc/sonomark-nowhere";

const ReasonCase kCases[] = {
    {"read_only_file", "tone.mp3", "song.mp3",
     [](const fs::path&, const fs::path& file, std::string&) { return ::chmod(file.c_str(), 0444) == 0; }, nullptr,
     setTitle, true, SaveFailure::ReadOnlyFile},
    {"no_permission", "tone.mp3", "song.mp3",
     [](const fs::path&, const fs::path& file, std::string& skip) {
       return asRootOnly(skip) && ::chmod(file.c_str(), 0644) == 0;
     },
     nullptr, setTitle, true, SaveFailure::NoPermission},
    // A WAV's ID3v2 tag and its INFO chunk: two places, so the set needs a record.
    {"folder_not_writable", "tone.wav", "song.wav",
     [](const fs::path& dir, const fs::path& file, std::string& skip) {
       return asRootOnly(skip) && ::chmod(file.c_str(), 0666) == 0 && ::chmod(dir.c_str(), 0755) == 0;
     },
     nullptr, setTitle, true, SaveFailure::FolderNotWritable},
    {"changed_by_another_program", "tone.mp3", "song.mp3", nullptr, [](const fs::path& file) { fs::remove(file); },
     setTitle, false, SaveFailure::ChangedOnDisk},
    {"another_save_running", "tone.wav", "song.wav", nullptr,
     [](const fs::path& file) {
       // A running save's side file: there, and locked by its process.
       const fs::path side = file.parent_path() / ".song.wav.sonomark";
       const int fd = ::open(side.c_str(), O_RDWR | O_CREAT, 0600);
       if (fd >= 0) ::flock(fd, LOCK_EX);  // held until the child ends
     },
     setTitle, false, SaveFailure::SaveRunning},
    {"too_large_for_the_format", "tone.wma", "song.wma", nullptr, nullptr,
     [](TagHandle& h) { return h.setText(TagField::Comment, std::string(77000, 'c').c_str()); }, false,
     SaveFailure::TooLargeForFormat},
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.label; }

class SaveReasons : public testing::TestWithParam<ReasonCase> {};

TEST_P(SaveReasons, SetFailsWithItsReasonAndKeepsTheFile) {
  const ReasonCase& c = GetParam();
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "box";
  fs::create_directories(dir);
  const fs::path file = dir / c.copyAs;
  fs::copy_file(fixturePath(c.fixture), file);
  // The unprivileged child must reach the folder.
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  std::string skip;
  if (c.prepare && !c.prepare(dir, file, skip)) {
    if (!skip.empty()) GTEST_SKIP() << skip;
    FAIL() << "could not prepare the case";
  }
  const std::vector<char> before = readBytes(file);
  const ChildOutcome out = runInChild(
      [&] {
        ::setenv("XDG_STATE_HOME", kNowhere, 1);
        ::setenv("HOME", kNowhere, 1);
        TagHandle h;
        if (!h.openFile(file.c_str())) return 101;
        if (c.between) c.between(file);
        const TagStatus status = c.set(h);
        return status == TagStatus::SaveFailed ? static_cast<int>(h.lastFailure()) : kNotFailed;
      },
      std::chrono::seconds(30), c.unprivileged);
  ASSERT_TRUE(out.finished) << out.what;
  EXPECT_EQ(out.exitCode, static_cast<int>(c.expected)) << out.what;
  if (fs::exists(file)) {
    EXPECT_EQ(readBytes(file), before);
  }
}

INSTANTIATE_TEST_SUITE_P(All, SaveReasons, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReasonCase>& p) { return std::string(p.param.label); });

// A failed write with no reason of the system's: the plain "a read or
// write failed", never a reason left from an earlier call.
TEST(SaveReasons, FailedWriteIsAnIoErrorNotAStaleReason) {
  ScratchDir scratch;
  const fs::path probe = scratch.copy("tone.mp3", "probe.mp3");
  FaultyFileSystem faulty;
  int writeAt = 0;
  {
    TagHandle h(faulty);
    ASSERT_TRUE(h.openFile(probe.c_str()));
    faulty.arm(0);
    ASSERT_EQ(setTitle(h), TagStatus::Ok);
    for (std::size_t i = 0; i < faulty.log().size() && !writeAt; ++i) {
      const std::string& call = faulty.log()[i];
      if (call.size() > 6 && call.compare(call.size() - 6, 6, " write") == 0) writeAt = static_cast<int>(i) + 1;
    }
  }
  ASSERT_GT(writeAt, 0) << "the set wrote nothing";
  const fs::path path = scratch.copy("tone.mp3", "song.mp3");
  TagHandle h(faulty);
  ASSERT_TRUE(h.openFile(path.c_str()));
  noteFileError(FileError::DiskFull);  // stale: from some call before this set
  faulty.arm(writeAt);
  EXPECT_EQ(setTitle(h), TagStatus::SaveFailed);
  EXPECT_TRUE(faulty.failed());
  EXPECT_EQ(h.lastFailure(), SaveFailure::IoError);
}

}  // namespace
}  // namespace sonomark::test
