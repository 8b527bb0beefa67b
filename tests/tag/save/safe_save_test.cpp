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
#include <taglib/wavfile.h>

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

// Brings a copy of a format that would save the long comment below in place
// to a layout on which the set must rewrite it: more than an eighth of the
// file after the tag that grows. Empty when ready, else why it cannot be.
std::string layoutForARewrite(const FormatCase& format, const fs::path& path) {
  const std::string label = format.label;
  if (label == "wav") {
    // A WAV the library tagged holds its ID3 chunk before its INFO chunk; a
    // set takes the ID3 chunk out, moving a long INFO chunk.
    TagLib::RIFF::WAV::File seed(path.c_str());
    EXPECT_TRUE(seed.isValid());
    seed.tag()->setComment(std::string(30000, 'k'));
    EXPECT_TRUE(seed.save());
  } else if (label == "aif" || label == "aiff") {
    // An application chunk after the ID3 chunk, as another program may add.
    {
      TagHandle seed;
      EXPECT_TRUE(seed.openFile(path.c_str()));
      EXPECT_EQ(seed.setText(TagField::Title, "Kept"), TagStatus::Ok);
    }
    std::vector<char> bytes = readBytes(path);
    const std::vector<char> appl = {'A', 'P', 'P', 'L', 0, 0, 0x40, 0, 't', 'e', 's', 't'};
    bytes.insert(bytes.end(), appl.begin(), appl.end());
    bytes.resize(bytes.size() + 0x4000 - 4, 'a');
    const std::size_t form = bytes.size() - 8;
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((form >> (24 - 8 * i)) & 0xFF);
    writeBytes(path, bytes);
  } else if (label == "ogg" || label == "oga_vorbis") {
    // A chained stream: the comment's page is followed by the rest of the
    // first stream and all of the second.
    std::vector<char> bytes = readBytes(path);
    bytes.insert(bytes.end(), bytes.begin(), bytes.end());
    writeBytes(path, bytes);
  } else if (label == "mpc" || label == "wv") {
    return "its tags end the file (at most an ID3v1 tag follows them), so every set moves a short tail in place; only "
           "a record larger than the next open reads (a value of 64 MiB) would make a set rewrite it, at over a "
           "gigabyte of memory";
  }
  return "";
}

// The order that makes a rewrite durable: every write to the new file, then
// its sync, then the rename over the old one. Without the sync a crash soon
// after the rename can leave an empty or partial file under the old name.
TEST_P(SafeSave, RewriteSyncsTheNewFileAfterItsLastWriteAndBeforeReplacing) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
  const std::string whyNot = layoutForARewrite(GetParam(), path);
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  FaultyFileSystem logging;
  TagHandle h(logging);
  ASSERT_TRUE(h.openFile(path.c_str()));
  logging.arm(0);
  ASSERT_EQ(h.setText(TagField::Comment, std::string(30000, 'c').c_str()), TagStatus::Ok);

  const std::vector<std::string>& log = logging.log();
  const auto replace =
      std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("replace ", 0) == 0; });
  ASSERT_NE(replace, log.end()) << "the set was made in place: nothing here shows a rewrite";
  const std::string temp = replace->substr(8);
  auto lastWrite = log.end();
  for (auto it = log.begin(); it != replace; ++it) {
    if (*it == temp + " write" || *it == temp + " truncate") lastWrite = it;
  }
  ASSERT_NE(lastWrite, log.end()) << "nothing was written to " << temp;
  EXPECT_NE(std::find(lastWrite, replace, temp + " sync"), replace)
      << temp << " must be synced after its last write and before it replaces the file";
  EXPECT_EQ(textOf(path, TagField::Comment), std::string(30000, 'c'));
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
