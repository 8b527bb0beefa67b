// One box, many sets: the library's picture of the file must follow every
// save that moved bytes, or later saves build on a layout the file no longer
// has. After 50 comments of changing length and a clear, the file must be
// about the size one save of the final tags makes, and hold none of the
// earlier comments anywhere in its bytes.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "format_cases.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSlack = 16 * 1024;

std::string commentNumber(int i) {
  const std::string mark = "EARLIER-COMMENT-" + std::to_string(i) + "-";
  std::string text;
  while (text.size() < (i % 2 ? 4096u : 2048u)) text += mark;
  return text;
}

class Session : public testing::TestWithParam<FormatCase> {};

TEST_P(Session, FiftySetsThenAClearLeaveWhatOneSaveWould) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(h.setText(TagField::Comment, commentNumber(i).c_str()), TagStatus::Ok) << i;
      std::string back;
      ASSERT_EQ(h.getText(TagField::Comment, back), TagStatus::Ok);
      ASSERT_EQ(back, commentNumber(i)) << i;
    }
    ASSERT_EQ(h.setText(TagField::Comment, nullptr), TagStatus::Ok);
  }
  const fs::path fresh = scratch.copy(GetParam().fixture, "fresh" + fs::path(GetParam().copyAs).extension().string());
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(fresh.c_str()));
    ASSERT_EQ(h.setText(TagField::Comment, nullptr), TagStatus::Ok);
  }
  const std::vector<char> bytes = readBytes(path);
  EXPECT_LE(bytes.size(), readBytes(fresh).size() + kSlack);
  const std::string mark = "EARLIER-COMMENT-";
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end()), bytes.end())
      << "a comment the user replaced is still in the file";
  TagHandle check;
  ASSERT_TRUE(check.openFile(path.c_str()));
  std::string comment = "?";
  ASSERT_EQ(check.getText(TagField::Comment, comment), TagStatus::Ok);
  EXPECT_EQ(comment, "");
}

INSTANTIATE_TEST_SUITE_P(All, Session, testing::ValuesIn(formatCases()), formatCaseName);

}  // namespace
}  // namespace sonomark::test
