// A set that shifts the audio writes a new file and renames it over the old
// one. What the user set up on the old file must carry over: its mode, its
// owner, and a symbolic link pointing at it, which must stay a link while
// the file it names gets the tag. Each case checks that the save really
// was a rewrite (a new inode), or it would prove nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

// Fixtures with no room in their tag: a long comment must shift the audio.
const char* const kFixtures[] = {"tone.flac", "tone.mp3"};
const std::string kLong(64 * 1024, 'c');

struct stat statOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

std::string commentOf(const fs::path& path) {
  TagHandle h;
  std::string out = "<does not open>";
  if (h.openFile(path.c_str())) h.getText(TagField::Comment, out);
  return out;
}

// Saves the long comment and returns the file's state after it; fails the
// test unless the save was a rewrite (a new inode).
struct stat rewrite(const fs::path& path) {
  const ino_t before = statOf(path).st_ino;
  TagHandle h;
  EXPECT_TRUE(h.openFile(path.c_str()));
  EXPECT_EQ(h.setText(TagField::Comment, kLong.c_str()), TagStatus::Ok);
  const struct stat after = statOf(path);
  EXPECT_NE(after.st_ino, before) << "not a rewrite";
  return after;
}

TEST(RewritingSave, KeepsTheMode) {
  for (const char* fixture : kFixtures) {
    SCOPED_TRACE(fixture);
    ScratchDir scratch;
    const fs::path path = scratch.copy(fixture);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(rewrite(path).st_mode & 07777, 0640u);
  }
}

TEST(RewritingSave, KeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  for (const char* fixture : kFixtures) {
    SCOPED_TRACE(fixture);
    ScratchDir scratch;
    const fs::path path = scratch.copy(fixture);
    ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
    const struct stat after = rewrite(path);
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 1234u);
  }
}

// The link and the file in different folders: the new file must be made
// beside the file, not beside the link, for the rename to land on the file.
TEST(RewritingSave, ThroughASymlinkTagsTheFileAndKeepsTheLink) {
  for (const char* fixture : kFixtures) {
    SCOPED_TRACE(fixture);
    ScratchDir scratch;
    fs::create_directory(scratch.path() / "music");
    fs::create_directory(scratch.path() / "links");
    const fs::path real = scratch.path() / "music" / fixture;
    fs::copy_file(fixturePath(fixture), real);
    const fs::path link = scratch.path() / "links" / fixture;
    fs::create_symlink("../music/" + std::string(fixture), link);
    const ino_t before = statOf(real).st_ino;

    TagHandle h;
    ASSERT_TRUE(h.openFile(link.c_str()));
    ASSERT_EQ(h.setText(TagField::Comment, kLong.c_str()), TagStatus::Ok);
    EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced by a file";
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(link, ec), "../music/" + std::string(fixture));
    ASSERT_NE(statOf(real).st_ino, before) << "not a rewrite of the file";
    EXPECT_EQ(commentOf(real), kLong);
    for (const char* folder : {"music", "links"}) {
      const auto entries = std::distance(fs::directory_iterator(scratch.path() / folder), fs::directory_iterator());
      EXPECT_EQ(entries, 1) << folder << ": a temporary file was left behind";
    }
  }
}

}  // namespace
}  // namespace sonomark::test
