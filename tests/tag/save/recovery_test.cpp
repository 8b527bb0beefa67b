// What the next open does with what a cut-off or failed save left beside
// the file: side-file names that no two files share, and an undo that
// failed, whose record stays until an open can apply it.
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "child_process.h"
#include "forwarding_file_system.h"
#include "killing_file_system.h"
#include "scratch.h"
#include "tag/fs/file_system.h"
#include "tag/save/fnv1a.h"
#include "tag/tag_handle.h"
#include "tag/save/file_names.h"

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

// A file whose first write stores only its first half and then fails, as a
// disk that fills or errs mid-write; every later write fails outright.
class FirstWriteTears final : public ForwardingFileSystem {
 public:
  std::unique_ptr<File> open(const PathString& path) override {
    std::unique_ptr<File> real = platform().open(path);
    return real ? std::make_unique<Tearing>(*this, std::move(real)) : nullptr;
  }

 private:
  class Tearing final : public ForwardingFile {
   public:
    Tearing(FirstWriteTears& fs, std::unique_ptr<File> real) : ForwardingFile(std::move(real)), fs_(fs) {}
    bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
      if (fs_.writes_++ == 0) ForwardingFile::write(offset, buf, n / 2);
      return false;
    }
    bool truncate(std::uint64_t) override { return false; }

   private:
    FirstWriteTears& fs_;
  };

  int writes_ = 0;
};

// A set that writes one place needs no record, but when its write tears
// and the undo fails too, one is left turned back, so the next open puts
// the old bytes back instead of leaving the file torn.
TEST(FailedUndo, OfAWriteWithNoRecordLeavesOneForTheNextOpen) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tagged.flac", "song.flac");
  std::string title;
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.getText(TagField::Title, title), TagStatus::Ok);
  }
  const std::vector<char> original = readBytes(path);
  const fs::path side = fs::path(sideFileName(native(path)));
  {
    FirstWriteTears tearing;
    TagHandle h(tearing);
    ASSERT_TRUE(h.openFile(path.c_str()));
    // As long as the old title, in one sector: one place, no record.
    EXPECT_EQ(h.setText(TagField::Title, std::string(title.size(), 'T').c_str()), TagStatus::SaveFailed);
  }
  ASSERT_NE(readBytes(path), original) << "the planted tear did its part";
  EXPECT_TRUE(fs::exists(side)) << "a torn file with no record for the next open";
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  EXPECT_EQ(readBytes(path), original);
  EXPECT_FALSE(fs::exists(side));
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

// The first save of an untagged WAV, killed between its two recorded writes
// (the header's size, the chunk at the end): its record is left beside the
// file, which holds the first write only.
void killBetweenWrites(const fs::path& path, const char* comment) {
  // A Windows death test's child is a new process with scratch folders of
  // its own: it is told the parent's file.
  const fs::path target = killTarget(path);
  EXPECT_EXIT(
      {
        WritesFailFrom killing(2, true);
        TagHandle h(killing);
        if (!h.openFile(target.c_str())) std::_Exit(2);
        h.setText(TagField::Comment, comment);
        std::_Exit(1);
      },
      testing::ExitedWithCode(0), "");
}

std::string commentOf(const fs::path& path) {
  TagHandle h;
  std::string got = "(does not open)";
  if (h.openFile(path.c_str())) h.getText(TagField::Comment, got);
  return got;
}

// The side file a killed save left, as an open finds it: from the
// `failFrom`th read on every read fails, and with `sizeFails` its size.
class SideReadFails final : public ForwardingFileSystem {
 public:
  SideReadFails(int failFrom, bool sizeFails) : failFrom_(failFrom), sizeFails_(sizeFails) {}
  std::unique_ptr<File> openSide(const PathString& side) override {
    std::unique_ptr<File> real = platform().openSide(side);
    return real ? std::make_unique<Failing>(*this, std::move(real)) : nullptr;
  }

 private:
  class Failing final : public ForwardingFile {
   public:
    Failing(SideReadFails& fs, std::unique_ptr<File> real) : ForwardingFile(std::move(real)), fs_(fs) {}
    std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override {
      return ++fs_.reads_ >= fs_.failFrom_ ? -1 : ForwardingFile::read(offset, buf, n);
    }
    bool size(std::uint64_t& out) override { return !fs_.sizeFails_ && ForwardingFile::size(out); }

   private:
    SideReadFails& fs_;
  };

  int failFrom_;
  bool sizeFails_;
  int reads_ = 0;
};

// A record an open cannot read may be the only way to finish the save: it
// is kept, and the next open that can read it finishes the save.
TEST(Recovery, KeepsARecordItCannotReadUntilAnOpenCan) {
  const struct {
    const char* what;
    int failFrom;
    bool sizeFails;
  } cases[] = {{"its first bytes", 1, false}, {"its size", 1000, true}, {"its body", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path path = scratch.copy("tone.wav", "song.wav");
    const fs::path side = fs::path(sideFileName(native(path)));
    killBetweenWrites(path, "finished later");
    // No ASSERT in the loop: a Windows death test's child runs it again up
    // to its own case and must reach it.
    if (!fs::exists(side)) {
      ADD_FAILURE() << "the killed save left no record";
      continue;
    }
    {
      SideReadFails failing(c.failFrom, c.sizeFails);
      TagHandle h(failing);
      h.openFile(path.c_str());  // the half-written file may or may not open
    }
    EXPECT_TRUE(fs::exists(side)) << "a record the open could not read is gone: the file stays half saved";
    EXPECT_EQ(commentOf(path), "finished later");
    EXPECT_FALSE(fs::exists(side));
  }
}

// The rename of a rewrite fails with the file gone from its name: the copy
// is then the only complete file, and no open may remove it.
class RenameLosesTheName final : public ForwardingFileSystem {
 public:
  bool replace(const PathString&, const PathString& to, const PathString&) override {
    platform().remove(to);
    return false;
  }
};

TEST(Recovery, NeverRemovesACopyWhileTheNameIsMissing) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tagged.flac", "song.flac");
  const fs::path side = fs::path(sideFileName(native(path)));
  const std::string comment(40000, 'c');  // outgrows the padding: a rewrite
  {
    RenameLosesTheName losing;
    TagHandle h(losing);
    ASSERT_TRUE(h.openFile(path.c_str()));
    EXPECT_EQ(h.setText(TagField::Comment, comment.c_str()), TagStatus::SaveFailed);
  }
  ASSERT_FALSE(fs::exists(path));
  ASSERT_TRUE(fs::exists(side)) << "the complete copy kept by the save";
  for (int open = 0; open < 2; ++open) {
    TagHandle h;
    EXPECT_FALSE(h.openFile(path.c_str()));
    EXPECT_TRUE(fs::exists(side)) << "open " << open + 1 << " removed the only complete file";
  }
  fs::copy_file(side, scratch.path() / "kept.flac");
  EXPECT_EQ(commentOf(scratch.path() / "kept.flac"), comment) << "the copy is the new file, whole";
}

// A rewrite cut off between the two renames of a swap that could not be
// made in one step: the old file moved to the aside name the save gave,
// the copy not yet in. The next open must look for that same name.
class SwapCutAfterMovingAside final : public ForwardingFileSystem {
 public:
  bool replace(const PathString&, const PathString& to, const PathString& aside) override {
    fs::rename(fs::path(to), fs::path(aside));
    return false;
  }
};

TEST(Recovery, FinishesASwapCutOffAfterTheOldFileWentAside) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tagged.flac", "song.flac");
  const fs::path aside = fs::path(asideFileName(native(path)));
  const std::string comment(40000, 'c');  // outgrows the padding: a rewrite
  {
    SwapCutAfterMovingAside cut;
    TagHandle h(cut);
    ASSERT_TRUE(h.openFile(path.c_str()));
    EXPECT_EQ(h.setText(TagField::Comment, comment.c_str()), TagStatus::SaveFailed);
  }
  ASSERT_FALSE(fs::exists(path));
  ASSERT_TRUE(fs::exists(aside)) << "the old file is not at the aside name the next open looks for";
  TagHandle h;
  EXPECT_TRUE(h.openFile(path.c_str()));
  EXPECT_TRUE(commentOf(path) == comment) << "the copy, whole, is not at the name";
  EXPECT_FALSE(fs::exists(aside));
}

// Another box's save was killed between its recorded writes while this box
// held the file open: this box's set finishes that save first, then makes
// its own on the file as it then is, and keeps both changes.
TEST(Recovery, ASetFinishesAnotherBoxsKilledSaveFirst) {
  const struct {
    const char* what;
    bool record;  // else a stray partial copy
  } cases[] = {
#ifndef _WIN32
      // A Windows death test runs the test again from its start in the
      // child, which would reopen this box's file there.
      {"a record", true},
#endif
      {"a partial copy", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path path = scratch.copy("tone.wav", "song.wav");
    const fs::path side = fs::path(sideFileName(native(path)));
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    if (c.record) {
      killBetweenWrites(path, "the other box");
    } else {
      writeBytes(side, {'R', 'I', 'F', 'F'});
    }
    ASSERT_TRUE(fs::exists(side));
    EXPECT_EQ(h.setText(TagField::Title, "this box"), TagStatus::Ok);
    EXPECT_FALSE(fs::exists(side));
    h.closeFile();
    TagHandle check;
    ASSERT_TRUE(check.openFile(path.c_str()));
    std::string title, comment;
    check.getText(TagField::Title, title);
    check.getText(TagField::Comment, comment);
    EXPECT_EQ(title, "this box");
    EXPECT_EQ(comment, c.record ? "the other box" : "");
  }
}

#ifndef _WIN32
// A record that meets a file its open may not write (the user made it
// read-only, or another user opens it) is kept for an open that may: the
// file is half saved until then, never for good.
TEST(Recovery, KeepsARecordWhileTheFileIsReadOnly) {
  ScratchDir scratch;
  fs::create_directory(scratch.path() / "shared");
  const fs::path path = scratch.copy("tone.wav", "shared/song.wav");
  const fs::path side = fs::path(sideFileName(native(path)));
  killBetweenWrites(path, "finished later");
  ASSERT_TRUE(fs::exists(side));
  // The open runs as a user who owns the folder and the side file but may
  // only read the audio file (as root it could write anything).
  for (const fs::path& p : {path.parent_path(), side, path}) {
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(p.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
  }
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const ChildOutcome opened = runInChild(
      [&] {
        TagHandle h;
        h.openFile(path.c_str());
        return 0;
      },
      std::chrono::seconds(20), true);
  ASSERT_TRUE(opened.finished && opened.exitCode == 0) << opened.what;
  EXPECT_TRUE(fs::exists(side)) << "the record went with the file read-only: it stays half saved for good";
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  if (::geteuid() != 0) GTEST_SKIP() << "the file is the test user's: the rest needs no other user";
  EXPECT_EQ(commentOf(path), "finished later") << "an open that may write finishes the save";
  EXPECT_FALSE(fs::exists(side));
}
#endif

}  // namespace
}  // namespace sonomark::test
