// A writable file in a folder the user cannot write: a set that writes one
// place within a sector needs nothing beside the file; one that needs a
// record keeps it in the user's state folder, where the next open finds it,
// and a kill at any of its steps leaves the old tag or the new one. The sets
// run as an unprivileged user when the tests run as root (mode bits do not
// stop root).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "killing_file_system.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

struct FolderCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  const char* comment;  // what the set writes
  bool record;          // the set needs a record (kept in the state folder)
};

// A short comment in tagged.flac's padding: one place. A WAV keeps it in
// its ID3v2 tag and its INFO chunk: two places. tone.mp3 and tone.flac lack the room for a
// long comment: the audio moves.
const FolderCase kCases[] = {
    {"one_place_in_a_sector", "tagged.flac", "song.flac", "Fourteen chars", false},
    {"two_places", "tone.wav", "song.wav", "Fourteen chars", true},
    {"audio_moved", "tone.mp3", "song.mp3", nullptr, true},
    {"flac_audio_moved", "tone.flac", "song.flac", nullptr, true},
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

std::string commentOf(const FolderCase& c) { return c.comment ? c.comment : std::string(9000, 'm'); }

enum Answer : int { Done, NoOpen, SetFailed, WrongComment, NotKilled };

// A folder only root may write, holding a file anyone may, and a state
// folder of the unprivileged user's.
class ReadOnlyFolder : public testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the set as a user who cannot write the folder";
    dir_ = scratch_.path() / "box";
    state_ = scratch_.path() / "state";
    fs::create_directories(dir_);
    fs::create_directories(state_);
    file_ = dir_ / GetParam().copyAs;
    fs::copy_file(fixturePath(GetParam().fixture), file_);
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);
    ASSERT_EQ(::chown(state_.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  }

  // Runs `body` as the unprivileged user, with the test's state folder.
  ChildOutcome asUser(const std::function<int()>& body) {
    return runInChild(
        [&] {
          ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
          return body();
        },
        std::chrono::seconds(60), true);
  }

  std::size_t entries(const fs::path& dir) {
    std::size_t n = 0;
    if (fs::exists(dir))
      for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        n += it->is_regular_file() ? 1 : 0;
    return n;
  }

  ScratchDir scratch_;
  fs::path dir_, state_, file_;
};

TEST_P(ReadOnlyFolder, SetSucceedsAndLeavesNothingBehind) {
  const FolderCase& c = GetParam();
  const AudioSignature audio = audioSignature(file_);
  const ChildOutcome out = asUser([&] {
    TagHandle h;
    if (!h.openFile(file_.c_str())) return NoOpen;
    if (h.setText(TagField::Comment, commentOf(c).c_str()) != TagStatus::Ok) return SetFailed;
    return Done;
  });
  ASSERT_TRUE(out.finished) << out.what;
  ASSERT_EQ(out.exitCode, Done) << out.what;
  TagHandle fresh;
  ASSERT_TRUE(fresh.openFile(file_.c_str()));
  std::string comment;
  ASSERT_EQ(fresh.getText(TagField::Comment, comment), TagStatus::Ok);
  EXPECT_EQ(comment, commentOf(c));
  EXPECT_EQ(audioSignature(file_), audio);
  EXPECT_EQ(entries(dir_), 1u) << "something was left beside the file";
  EXPECT_EQ(entries(state_), 0u) << "a record was left in the state folder";
  // One place within a sector makes no record, so no state folder of ours.
  EXPECT_EQ(fs::exists(state_ / "sonomark"), c.record);
}

// Killed before each write-side call of the set: the next open, by the same
// user, finds the old comment or the new one, and the record is gone.
TEST_P(ReadOnlyFolder, KilledSetLeavesTheOldOrTheNewComment) {
  const FolderCase& c = GetParam();
  if (!c.record) GTEST_SKIP() << "one write: nothing for a kill to split";
  const std::vector<char> original = readBytes(file_);
  const AudioSignature audio = audioSignature(file_);
  std::string old;
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(file_.c_str()));
    ASSERT_EQ(h.getText(TagField::Comment, old), TagStatus::Ok);
  }
  // The count of write-side calls, from a set that runs to the end.
  int calls = 0;
  {
    const ChildOutcome out = asUser([&]() -> int {
      KillingFileSystem counting(0);
      TagHandle h(counting);
      if (!h.openFile(file_.c_str())) return NoOpen;
      if (h.setText(TagField::Comment, commentOf(c).c_str()) != TagStatus::Ok) return SetFailed;
      return counting.calls() < 100 ? 10 + counting.calls() : static_cast<int>(NotKilled);
    });
    ASSERT_TRUE(out.finished && out.exitCode > 10) << out.what;
    calls = out.exitCode - 10;
  }
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("killed before write-side call " + std::to_string(k) + " of " + std::to_string(calls));
    writeBytes(file_, original);
    ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);
    const ChildOutcome killed = asUser([&] {
      KillingFileSystem fs(k);
      TagHandle h(fs);
      if (!h.openFile(file_.c_str())) return NoOpen;
      h.setText(TagField::Comment, commentOf(c).c_str());
      return NotKilled;
    });
    ASSERT_TRUE(killed.finished && killed.exitCode == Done) << killed.what;
    const ChildOutcome next = asUser([&] {
      TagHandle h;
      if (!h.openFile(file_.c_str())) return NoOpen;
      std::string comment;
      if (h.getText(TagField::Comment, comment) != TagStatus::Ok) return WrongComment;
      return comment == old || comment == commentOf(c) ? Done : WrongComment;
    });
    ASSERT_TRUE(next.finished) << next.what;
    EXPECT_EQ(next.exitCode, Done) << next.what;
    EXPECT_EQ(audioSignature(file_), audio);
    EXPECT_EQ(entries(state_), 0u) << "the next open left the record";
  }
}

INSTANTIATE_TEST_SUITE_P(All, ReadOnlyFolder, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FolderCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
