// The side file at the next open: one a running save holds is left alone,
// one a killed save left is dealt with, and a record in it is applied only
// to the file that save left, never to one another program changed since.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "killing_file_system.h"
#include "scratch.h"
#include "tag/tag_handle.h"
#include "tag/save/file_names.h"
#include "tag/save/side_file.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

fs::path sideOf(const fs::path& path) { return fs::path(sideFileName(path.native())); }

TEST(SideFile, ARunningSavesSideFileOutlivesAnotherOpen) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("padded.mp3", "song.mp3");
  const std::vector<char> bytes = readBytes(path);
  // Made and locked as a save makes its copy or its record.
  SideFile held = SideFile::create(FileSystem::platform(), path.native());
  ASSERT_TRUE(held);
  const fs::path sidePath(held.path());
  ASSERT_EQ(sidePath, sideOf(path));
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    EXPECT_TRUE(fs::exists(sidePath)) << "another box's open took a running save's side file for a killed one's";
    EXPECT_TRUE(readBytes(path) == bytes);
  }
  held.keep();  // the save ends without cleaning up, as when killed
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  EXPECT_FALSE(fs::exists(sidePath)) << "once no save holds it, the next open removes it";
}

const char kOld[] = "Old comment";
const char kNew[] = "New comment";
const char kOtherTitle[] = "A title another program wrote";

// ID3v2 at the start, APEv2 at the end: a save of both is recorded.
fs::path prepare(const ScratchDir& scratch) {
  const fs::path path = scratch.copy("padded.mp3", "song.mp3");
  TagLib::MPEG::File f(path.c_str());
  f.ID3v2Tag(true)->setComment(kOld);
  f.APETag(true)->setComment(kOld);
  EXPECT_TRUE(f.save(TagLib::MPEG::File::ID3v2 | TagLib::MPEG::File::APE, TagLib::File::StripOthers));
  return path;
}

void save(const fs::path& path, int killAt) {
  KillingFileSystem fs(killAt);
  TagHandle h(fs);
  if (!h.openFile(path.c_str())) std::_Exit(2);
  h.setText(TagField::Comment, kNew);
  std::_Exit(1);  // not killed
}

// What another program does to the file between the kill and the next open.
enum class Change { None, Title, Append };

struct ChangeCase {
  const char* label;
  Change change;
};

const ChangeCase kChanges[] = {
    {"none", Change::None},                   // the record applies: the open changes the file
    {"title_by_the_library", Change::Title},  // the tags rewritten in place, another field changed
    {"appended", Change::Append},             // 4,096 bytes after the end
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class RecordAtOpen : public testing::TestWithParam<ChangeCase> {};

TEST_P(RecordAtOpen, AppliesOnlyToTheFileTheKilledSaveLeft) {
  const ChangeCase& c = GetParam();
  std::vector<int> between;
  {
    ScratchDir scratch;
    const fs::path path = prepare(scratch);
    KillingFileSystem counting(0);
    TagHandle h(counting);
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setText(TagField::Comment, kNew), TagStatus::Ok);
    between = killsBetweenRecordedWrites(counting.log());
  }
  ASSERT_FALSE(between.empty()) << "the save is recorded and writes two places";

  ScratchDir scratch;
  const fs::path path = prepare(scratch);
  const fs::path target = killTarget(path);
  EXPECT_EXIT(save(target, between.front()), testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fs::exists(sideOf(path))) << "the killed save left its record";
  const std::vector<char> killed = readBytes(path);

  switch (c.change) {
    case Change::None:
      break;
    case Change::Title: {
      TagLib::MPEG::File f(path.c_str());
      ASSERT_TRUE(f.isValid());
      f.tag()->setTitle(kOtherTitle);
      ASSERT_TRUE(f.save());
      break;
    }
    case Change::Append: {
      std::vector<char> bytes = killed;
      for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>(i * 7));
      writeBytes(path, bytes);
      break;
    }
  }
  const std::vector<char> changed = readBytes(path);

  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  EXPECT_FALSE(fs::exists(sideOf(path)));
  h.closeFile();
  if (c.change == Change::None) {
    EXPECT_TRUE(readBytes(path) != killed) << "the record was not applied to the file it was made for";
    return;
  }
  EXPECT_TRUE(readBytes(path) == changed) << "the open wrote over another program's change";
  if (c.change == Change::Title) {
    std::string title;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.getText(TagField::Title, title), TagStatus::Ok);
    EXPECT_EQ(title, kOtherTitle);
  }
}

INSTANTIATE_TEST_SUITE_P(All, RecordAtOpen, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
