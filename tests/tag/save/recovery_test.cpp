// What the next open does with what a cut-off or failed save left beside
// the file: side-file names that no two files share, and an undo that
// failed, whose record stays until an open can apply it.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "forwarding_file_system.h"
#include "scratch.h"
#include "tag/fs/file_system.h"
#include "tag/save/fnv1a.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

PathString native(const fs::path& p) { return p.native(); }

TEST(SideFileName, IsUniquePerFileAndFitsAFolderEntryWhateverTheNameLength) {
  const PathString folder = native(fs::path("music") / "");
  const PathString shared(230, 'a');
  const PathString first = sideFileName(folder + shared + PathString(fs::path("1.mp3").native()));
  const PathString second = sideFileName(folder + shared + PathString(fs::path("2.mp3").native()));
  EXPECT_NE(first, second) << "names that share their first 230 characters";
  for (const PathString& side : {first, second}) {
    EXPECT_EQ(side.compare(0, folder.size(), folder), 0) << "beside the file";
    EXPECT_LE(side.size() - folder.size() + 4, 255u) << "room for the aside name's suffix too";
  }
  EXPECT_EQ(sideFileName(native(fs::path("music") / "song.mp3")), native(fs::path("music") / ".song.mp3.sonomark"));
  EXPECT_EQ(asideFileName(native(fs::path("song.mp3"))), native(fs::path(".song.mp3.sonomark.old")));
}

// A long name's side file ends in a hash of the whole name: the same in every
// version, so that a newer one finds the record an older one left.
TEST(SideFileName, OfALongNameIsTheSameInEveryVersion) {
  const PathString name = native(fs::path(std::string(240, 'x') + ".mp3"));
  EXPECT_EQ(sideFileName(name), native(fs::path("." + std::string(183, 'x') + "~6988d57ef95496ed.sonomark")));
}

TEST(Fnv1a, GivesTheKnownValuesAndTakesEachUnitWhole) {
  const struct {
    std::string text;
    std::uint64_t hash;
  } rows[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
  for (const auto& r : rows) EXPECT_EQ(fnv1a(r.text.data(), r.text.size()), r.hash) << '"' << r.text << '"';
  const std::string foo = "foo", bar = "bar";
  EXPECT_EQ(fnv1a(bar.data(), bar.size(), fnv1a(foo.data(), foo.size())), 0x85944171f73967e8ull) << "carried on";
  const char16_t wide[] = {0xE9, 0x4E2D};  // one UTF-16 unit each, as a Windows name holds them
  EXPECT_EQ(fnv1a(wide, 2), 0x0a33f707b671afcbull) << "each unit one step, not two bytes";
}

#ifndef _WIN32
TEST(SideFileName, NeverCutsInsideAUtf8Sequence) {
  std::string base;
  while (base.size() < 240) base += "\xC3\xA9";  // é
  const std::string side = sideFileName(base + ".mp3");
  const std::size_t tilde = side.rfind('~');
  ASSERT_NE(tilde, std::string::npos);
  EXPECT_NE(static_cast<unsigned char>(side[tilde - 1]), 0xC3) << "a lead byte without its follower";
}
#endif

// File writes fail from the `failFrom`th on (with `kill`, the process ends
// there instead, as when the host is killed); everything else is the real
// file system's.
class WritesFailFrom final : public ForwardingFileSystem {
 public:
  explicit WritesFailFrom(int failFrom, bool kill = false) : failFrom_(failFrom), kill_(kill) {}
  std::unique_ptr<File> open(const PathString& path) override {
    std::unique_ptr<File> real = platform().open(path);
    return real ? std::make_unique<Failing>(*this, std::move(real)) : nullptr;
  }

 private:
  class Failing final : public ForwardingFile {
   public:
    Failing(WritesFailFrom& fs, std::unique_ptr<File> real) : ForwardingFile(std::move(real)), fs_(fs) {}
    bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
      if (++fs_.writes_ >= fs_.failFrom_ && fs_.kill_) std::_Exit(0);
      return fs_.writes_ < fs_.failFrom_ && ForwardingFile::write(offset, buf, n);
    }
    bool truncate(std::uint64_t length) override {
      return fs_.writes_ < fs_.failFrom_ && ForwardingFile::truncate(length);
    }

   private:
    WritesFailFrom& fs_;
  };

  int failFrom_;
  bool kill_;
  int writes_ = 0;
};

// The first save of an untagged WAV writes two places (its header's size
// and a chunk at the end): with the second write failing and every write
// after it too, the undo fails, so the set must fail, the record must stay,
// and the next open that can write must put the old file back.
TEST(FailedUndo, LeavesItsRecordForTheNextOpenWhichPutsTheOldFileBack) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tone.wav", "song.wav");
  const std::vector<char> original = readBytes(path);
  const fs::path side = fs::path(sideFileName(native(path)));
  {
    WritesFailFrom failing(2);
    TagHandle h(failing);
    ASSERT_TRUE(h.openFile(path.c_str()));
    EXPECT_EQ(h.setText(TagField::Comment, "never kept"), TagStatus::SaveFailed);
    EXPECT_TRUE(fs::exists(side)) << "the record of a save its own undo could not take back";
    EXPECT_NE(readBytes(path), original) << "the file is half written: the planted failure did its part";
  }
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  EXPECT_FALSE(fs::exists(side));
  EXPECT_EQ(readBytes(path), original) << "a save that failed is undone, not finished";
}

#ifndef _WIN32
// Side files go beside the file a link names: a save through a link, killed
// between its two recorded writes, is finished by the next open through the
// link, and a stray side file beside the link's own name is cleared too.
TEST(KilledThroughALink, IsFinishedAgainstTheFileTheLinkNames) {
  ScratchDir scratch;
  fs::create_directory(scratch.path() / "real");
  const fs::path real = scratch.copy("tone.wav", "real/song.wav");
  const fs::path link = scratch.path() / "link.wav";
  fs::create_symlink(real, link);
  const AudioSignature audio = audioSignature(real);
  EXPECT_EXIT(
      {
        WritesFailFrom killing(2, true);
        TagHandle h(killing);
        if (!h.openFile(link.c_str())) std::_Exit(2);
        h.setText(TagField::Comment, "through the link");
        std::_Exit(1);
      },
      testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fs::exists(fs::path(sideFileName(real.native())))) << "killed with its record beside the real file";
  writeBytes(fs::path(sideFileName(link.native())), {'p', 'a', 'r', 't'});

  TagHandle h;
  ASSERT_TRUE(h.openFile(link.c_str()));
  std::string got;
  ASSERT_EQ(h.getText(TagField::Comment, got), TagStatus::Ok);
  EXPECT_EQ(got, "through the link") << "the writes the record guards are finished";
  EXPECT_FALSE(fs::exists(fs::path(sideFileName(real.native()))));
  EXPECT_FALSE(fs::exists(fs::path(sideFileName(link.native()))));
  h.closeFile();
  EXPECT_EQ(audioSignature(real), audio);
}
#endif

}  // namespace
}  // namespace sonomark::test
