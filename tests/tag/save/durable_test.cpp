// What a durable set (the default) syncs, and in which order, and that a set
// with durability off syncs nothing but a rewritten copy: the order is what
// lets the next open finish a save cut off by a power loss.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faulty_file_system.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

struct DurableCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  std::size_t length;  // of the new comment
  bool durable;
  // The syncs the save makes, in order ("file sync", "side1 sync", "syncFolder").
  std::vector<std::string> syncs;
};

void PrintTo(const DurableCase& c, std::ostream* os) { *os << c.label; }

// One small change within one sector needs the file's sync alone; a first save of
// an untagged WAV writes its header and appends a chunk, so its record and
// the folder reach the disk before the file is touched; a rewrite syncs its
// copy whatever the setting, since a power loss could otherwise leave an
// empty file at the name.
const DurableCase kCases[] = {
    {"one_sector_durable", "tagged.flac", "a.flac", 14, true, {"file sync"}},
    {"one_sector_not_durable", "tagged.flac", "a.flac", 14, false, {}},
    {"recorded_durable", "tone.wav", "a.wav", 14, true, {"side1 sync", "syncFolder", "file sync"}},
    {"recorded_not_durable", "tone.wav", "a.wav", 14, false, {}},
    {"rewrite_durable", "tagged.flac", "a.flac", 40000, true, {"side1 sync", "syncFolder"}},
    {"rewrite_not_durable", "tagged.flac", "a.flac", 40000, false, {"side1 sync"}},
};

class DurableSet : public testing::TestWithParam<DurableCase> {};

TEST_P(DurableSet, SyncsWhatTheNextOpenNeedsBeforeTheWritesItGuards) {
  const DurableCase& c = GetParam();
  ScratchDir scratch;
  const auto path = scratch.copy(c.fixture, c.copyAs);
  FaultyFileSystem fs;
  TagHandle h(fs);
  h.setDurable(c.durable);
  ASSERT_TRUE(h.openFile(path.c_str()));
  fs.arm(0);
  ASSERT_EQ(h.setText(TagField::Comment, std::string(c.length, 'd').c_str()), TagStatus::Ok);

  std::vector<std::string> syncs;
  std::size_t firstFileWrite = fs.log().size(), lastSync = 0;
  for (std::size_t i = 0; i < fs.log().size(); ++i) {
    const std::string& call = fs.log()[i];
    if (call.find("sync") != std::string::npos) {
      syncs.push_back(call);
      lastSync = i;
    }
    if (call.rfind("file write", 0) == 0 || call.rfind("file truncate", 0) == 0) {
      firstFileWrite = std::min(firstFileWrite, i);
    }
  }
  EXPECT_EQ(syncs, c.syncs);
  // The record and its folder are durable before the first write they guard.
  if (c.durable && c.syncs.size() == 3) {
    const auto folder = std::find(fs.log().begin(), fs.log().end(), "syncFolder") - fs.log().begin();
    EXPECT_LT(static_cast<std::size_t>(folder), firstFileWrite);
    EXPECT_GT(lastSync, firstFileWrite) << "the file is synced after its writes";
  }
  h.closeFile();
  TagHandle check;
  ASSERT_TRUE(check.openFile(path.c_str()));
  std::string got;
  ASSERT_EQ(check.getText(TagField::Comment, got), TagStatus::Ok);
  EXPECT_EQ(got, std::string(c.length, 'd'));
}

INSTANTIATE_TEST_SUITE_P(All, DurableSet, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DurableCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
