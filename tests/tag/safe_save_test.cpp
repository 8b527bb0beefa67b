// A failing save never damages the file: each call a save makes into the
// file system (reads, sizes and identity checks as well as writes) is failed
// in turn, in every format, for an edit that fits in place and one that grows
// the tag. A failed write-side call must fail the set (but for making the
// side file, which is tried twice); any other failure may be worked around.
// Either way the file on disk is the old one or the whole new one, no side
// file is left after a failed or a successful save, the handle reads what is
// on disk, and a retry succeeds. A rewrite must also sync the new file before
// it takes the old one's place, and a file deleted under a box stays gone.
#include <algorithm>
#include <string>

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

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// Calls that change the disk.
bool isWriteSide(const std::string& call) {
  for (const char* name : {" write", " truncate", " reserve", " sync", "createSide ", "replace "}) {
    if (call.find(name) != std::string::npos) return true;
  }
  return false;
}

// Those whose failure must fail the set. A side file that cannot be made is
// tried once more, after clearing what a killed save may have left.
bool mustFailTheSet(const std::string& call) { return isWriteSide(call) && call.rfind("createSide ", 0) != 0; }

std::string textOf(const fs::path& path, TagField field) {
  TagHandle h;
  std::string out = "<does not open>";
  if (h.openFile(path.c_str())) h.getText(field, out);
  return out;
}

// Runs `edit` on a copy of the fixture with a tag already present, failing
// in turn each call of the save that `chosen` picks from a clean run's log.
void failEachCall(const FormatCase& format, const Edit& edit, bool (*chosen)(const std::string&)) {
  SCOPED_TRACE(edit.label);
  ScratchDir scratch;
  const fs::path path = scratch.copy(format.fixture, format.copyAs);
  const std::vector<std::string> alone = {path.filename().string()};
  {
    TagHandle seed;  // a tag already present, so a failure has something to keep
    ASSERT_TRUE(seed.openFile(path.c_str()));
    ASSERT_EQ(seed.setText(TagField::Title, "Kept"), TagStatus::Ok);
  }
  const std::vector<char> original = readBytes(path);
  const AudioSignature audio = audioSignature(path);
  const std::string kept = edit.field == TagField::Title ? edit.value : "Kept";

  FaultyFileSystem counting;
  {
    TagHandle h(counting);
    ASSERT_TRUE(h.openFile(path.c_str()));
    counting.arm(0);
    ASSERT_EQ(h.setText(edit.field, edit.value.c_str()), TagStatus::Ok);
  }
  const std::vector<std::string> calls = counting.log();
  const std::vector<char> saved = readBytes(path);
  EXPECT_EQ(filesIn(scratch.path()), alone) << "a temporary file was left behind";

  int tried = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!chosen(calls[i])) continue;
    ++tried;
    SCOPED_TRACE("failing call " + std::to_string(i + 1) + " of " + std::to_string(calls.size()) + ": " + calls[i]);
    writeBytes(path, original);
    FaultyFileSystem faulty;
    TagHandle h(faulty);
    ASSERT_TRUE(h.openFile(path.c_str()));
    faulty.arm(static_cast<int>(i + 1));
    const TagStatus status = h.setText(edit.field, edit.value.c_str());
    ASSERT_TRUE(faulty.failed());
    if (mustFailTheSet(calls[i])) {
      EXPECT_EQ(status, TagStatus::SaveFailed);
    }
    if (status == TagStatus::SaveFailed) {
      EXPECT_EQ(readBytes(path), original) << "the old file must stay";
    } else {
      ASSERT_EQ(status, TagStatus::Ok);
      EXPECT_EQ(readBytes(path), saved) << "a set that succeeds must leave the whole new file";
    }
    EXPECT_EQ(filesIn(scratch.path()), alone) << "a temporary file was left behind";
    std::string got;
    ASSERT_EQ(h.getText(edit.field, got), TagStatus::Ok);
    EXPECT_EQ(got, textOf(path, edit.field)) << "the handle must read what is on disk";

    // The fault has passed: the same handle saves now.
    faulty.arm(0);
    ASSERT_EQ(h.setText(edit.field, edit.value.c_str()), TagStatus::Ok);
    EXPECT_EQ(textOf(path, edit.field), edit.value);
    EXPECT_EQ(textOf(path, TagField::Title), kept);
    EXPECT_EQ(audioSignature(path), audio);
    EXPECT_EQ(filesIn(scratch.path()), alone) << "a temporary file was left behind";
  }
  EXPECT_GT(tried, 0) << "the save made no such call";
}

#ifdef _WIN32
constexpr bool kHeldFilesVanishWhenDeleted = false;
#else
constexpr bool kHeldFilesVanishWhenDeleted = true;
#endif

class SafeSave : public testing::TestWithParam<FormatCase> {};

TEST_P(SafeSave, EveryFailingWriteSideCallFailsTheSetOrIsRetried) {
  for (const Edit& edit : kEdits) failEachCall(GetParam(), edit, isWriteSide);
}

// Reads, sizes, identity checks, opens and link look-ups: a failure may be
// worked around, but a set that succeeds must not have saved from bytes it
// never read.
TEST_P(SafeSave, EveryFailingReadSideCallLeavesTheOldFileOrTheWholeNewOne) {
  for (const Edit& edit : kEdits) {
    failEachCall(GetParam(), edit,
                 [](const std::string& call) { return !isWriteSide(call) && call.rfind("remove", 0) != 0; });
  }
}

// The order that makes a rewrite durable: every write to the new file, then
// its sync, then the rename over the old one. Without the sync a crash soon
// after the rename can leave an empty or partial file under the old name.
TEST_P(SafeSave, RewriteSyncsTheNewFileAfterItsLastWriteAndBeforeReplacing) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
  FaultyFileSystem logging;
  TagHandle h(logging);
  ASSERT_TRUE(h.openFile(path.c_str()));
  logging.arm(0);
  ASSERT_EQ(h.setText(TagField::Comment, std::string(30000, 'c').c_str()), TagStatus::Ok);

  const std::vector<std::string>& log = logging.log();
  const auto replace =
      std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("replace ", 0) == 0; });
  if (replace == log.end()) return;  // saved in place
  const std::string temp = replace->substr(8);
  auto lastWrite = log.end();
  for (auto it = log.begin(); it != replace; ++it) {
    if (*it == temp + " write" || *it == temp + " truncate") lastWrite = it;
  }
  ASSERT_NE(lastWrite, log.end()) << "nothing was written to " << temp;
  EXPECT_NE(std::find(lastWrite, replace, temp + " sync"), replace)
      << temp << " must be synced after its last write and before it replaces the file";
}

// A file deleted while a box holds it: a set must not write into the
// deleted file and report success, nor bring the file back by renaming a
// rewritten copy to its name.
TEST_P(SafeSave, FileDeletedBeforeTheSetFailsAndStaysGone) {
  if (!kHeldFilesVanishWhenDeleted) {
    GTEST_SKIP() << "a file held open is not unlinked at once here (under Wine its name stayed even after the box "
                    "let it go), so the case cannot be set up";
  }
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.label);
    ScratchDir scratch;
    const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_TRUE(fs::remove(path));
    EXPECT_EQ(h.setText(edit.field, edit.value.c_str()), TagStatus::SaveFailed);
    EXPECT_EQ(filesIn(scratch.path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(All, SafeSave, testing::ValuesIn(formatCases()), formatCaseName);

}  // namespace
}  // namespace sonomark::test
