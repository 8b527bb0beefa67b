// A failing save never damages the file: each write-side call a save makes
// is failed in turn, in every format, for an edit that fits in place and one
// that grows the tag. After each failure the file must be byte-identical,
// no temporary file may be left, the handle must read what is on disk, and
// a retry must succeed.
#include <gtest/gtest.h>

#include "faulty_file_system.h"
#include "format_cases.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

struct Edit {
  const char* label;
  TagField field;
  std::string value;
};

const Edit kEdits[] = {
    {"small", TagField::Title, "A short title"},
    {"grow", TagField::Comment, std::string(8000, 'c')},
};

std::size_t filesIn(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class SafeSave : public testing::TestWithParam<FormatCase> {};

TEST_P(SafeSave, EveryFailingCallLeavesTheFileAsItWas) {
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.label);
    ScratchDir scratch;
    const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
    {
      TagHandle seed;  // a tag already present, so a failure has something to keep
      ASSERT_TRUE(seed.openFile(path.c_str()));
      ASSERT_EQ(seed.setText(TagField::Title, "Kept"), TagStatus::Ok);
    }
    const std::vector<char> original = readBytes(path);
    const AudioSignature audio = audioSignature(path);

    FaultyFileSystem counting;
    {
      TagHandle h(counting);
      ASSERT_TRUE(h.openFile(path.c_str()));
      ASSERT_EQ(h.setText(edit.field, edit.value.c_str()), TagStatus::Ok);
    }
    ASSERT_GT(counting.calls(), 0);

    for (int failAt = 1; failAt <= counting.calls(); ++failAt) {
      SCOPED_TRACE("failing call " + std::to_string(failAt) + " of " + std::to_string(counting.calls()));
      writeBytes(path, original);
      FaultyFileSystem faulty(failAt);
      TagHandle h(faulty);
      ASSERT_TRUE(h.openFile(path.c_str()));
      EXPECT_EQ(h.setText(edit.field, edit.value.c_str()), TagStatus::SaveFailed);
      EXPECT_TRUE(faulty.failed());
      EXPECT_EQ(readBytes(path), original);
      EXPECT_EQ(filesIn(scratch.path()), 1u) << "a temporary file was left behind";
      std::string title;
      ASSERT_EQ(h.getText(TagField::Title, title), TagStatus::Ok);
      EXPECT_EQ(title, "Kept");

      // The fault has passed: the same handle saves now.
      ASSERT_EQ(h.setText(edit.field, edit.value.c_str()), TagStatus::Ok);
      TagHandle fresh;
      ASSERT_TRUE(fresh.openFile(path.c_str()));
      std::string got;
      ASSERT_EQ(fresh.getText(edit.field, got), TagStatus::Ok);
      EXPECT_EQ(got, edit.value);
      EXPECT_EQ(audioSignature(path), audio);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, SafeSave, testing::ValuesIn(formatCases()), formatCaseName);

}  // namespace
}  // namespace sonomark::test
