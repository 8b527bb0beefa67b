// The same scenarios over every format the handle must open.
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <chrono>

#include "child_process.h"
#endif

#include "field_values.h"
#include "format_cases.h"
#include "platform.h"
#include "scratch.h"
#include "tag/audio_extensions.h"
#include "tag/tag_handle.h"
#include "throwing_file_system.h"

namespace sonomark::test {
namespace {

class Formats : public testing::TestWithParam<FormatCase> {
 protected:
  std::filesystem::path copy() { return scratch_.copy(GetParam().fixture, GetParam().copyAs); }
  ScratchDir scratch_;
};

const FieldValues kFirst = {"Grüße aus Köln 🎵", "Ærøskøbing Ensemble", "日本の歌", "a comment", "Ambient", 2001, 7};
const FieldValues kSecond = {"Second", "Other Artist", "Other Album", "ça va", "Jazz", 1999, 12};

// A fresh handle on the file reads `want`, and its audio is `audio`.
void expectOnDisk(const std::filesystem::path& path, const FieldValues& want, const AudioSignature& audio) {
  TagHandle check;
  ASSERT_TRUE(check.openFile(path.c_str()));
  expectFields(check, want);
  EXPECT_EQ(audioSignature(path), audio);
}

TEST_P(Formats, RoundTripsEveryField) {
  const auto path = copy();
  const AudioSignature audio = audioSignature(path);
  ASSERT_TRUE(audio.valid);

  TagHandle first;
  ASSERT_TRUE(first.openFile(path.c_str()));
  expectFields(first, FieldValues{});
  setFields(first, kFirst);
  expectFields(first, kFirst);

  // Every set is in the file at once: a second handle, opened while the
  // first still holds the file, reads it.
  {
    TagHandle fresh;
    ASSERT_TRUE(fresh.openFile(path.c_str()));
    expectFields(fresh, kFirst);
  }

  setFields(first, kSecond);
  first.closeFile();
  {
    TagHandle fresh;
    ASSERT_TRUE(fresh.openFile(path.c_str()));
    expectFields(fresh, kSecond);
  }

  // Absent text and 0 clear the fields.
  ASSERT_TRUE(first.openFile(path.c_str()));
  for (const TagFieldInfo& row : tagFields()) {
    const TagStatus status =
        row.kind == FieldKind::Text ? first.setText(row.field, nullptr) : first.setNumber(row.field, 0);
    ASSERT_EQ(status, TagStatus::Ok) << row.name;
  }
  first.closeFile();
  TagHandle cleared;
  ASSERT_TRUE(cleared.openFile(path.c_str()));
  expectFields(cleared, FieldValues{});
  EXPECT_EQ(audioSignature(path), audio);
}

TEST_P(Formats, ReadOnlyFileReadsButRefusesWrites) {
  const auto original = copy();
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(original.c_str()));
    ASSERT_EQ(h.setText(TagField::Title, "On disk"), TagStatus::Ok);
  }
  ReadOnlyDir ro({original});
  ASSERT_TRUE(ro.ok()) << "cannot make a read-only folder here";
  const auto path = ro.file(original.filename().string());
  const std::vector<char> before = readBytes(path);

  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  std::string title;
  ASSERT_EQ(h.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, "On disk");

  EXPECT_EQ(h.setText(TagField::Title, "Changed"), TagStatus::SaveFailed);
  EXPECT_EQ(h.setNumber(TagField::Year, 2020), TagStatus::SaveFailed);
  ASSERT_EQ(h.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, "On disk");
  std::uint32_t year = 1;
  ASSERT_EQ(h.getNumber(TagField::Year, year), TagStatus::Ok);
  EXPECT_EQ(year, 0u);
  EXPECT_EQ(readBytes(path), before);
}

#ifndef _WIN32
// A file the user may not write, in a folder the user may: a rewrite could
// rename a new copy over it, and must not. Root may write any file, so the
// box runs in a child that is user nobody.
TEST_P(Formats, FileTheUserMayNotWriteRefusesWritesInAWritableFolder) {
  namespace fs = std::filesystem;
  const auto path = copy();
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setText(TagField::Title, "On disk"), TagStatus::Ok);
  }
  fs::permissions(scratch_.path(), fs::perms::all);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::vector<char> before = readBytes(path);
  const char* const what[] = {
      "done",      "it did not open", "it did not read the title", "a set that grows the tag", "a set that fits",
      "still root"};
  const ChildOutcome child = runInChild(
      [&] {
        if (::geteuid() == 0) return 5;
        TagHandle h;
        if (!h.openFile(path.c_str())) return 1;
        std::string title;
        if (h.getText(TagField::Title, title) != TagStatus::Ok || title != "On disk") return 2;
        // Far past any padding: the save would rewrite the file.
        if (h.setText(TagField::Title, std::string(70000, 'c').c_str()) != TagStatus::SaveFailed) return 3;
        if (h.setNumber(TagField::Year, 2020) != TagStatus::SaveFailed) return 4;
        return 0;
      },
      std::chrono::seconds(60), true);
  if (child.exitCode == 126) GTEST_SKIP() << "cannot become an unprivileged user, and root may write any file";
  ASSERT_TRUE(child.finished) << child.what;
  ASSERT_TRUE(child.exitCode >= 0 && child.exitCode <= 5) << child.what;
  EXPECT_EQ(child.exitCode, 0) << what[child.exitCode] << (child.exitCode >= 3 ? " was not refused" : "");
  EXPECT_TRUE(readBytes(path) == before) << "the file changed";
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator()), 1) << "a file was left";
}
#endif

// Two boxes on one file: the second writes after the first grew the tag.
// Saving from a stale layout would cut into the audio; both changes must land.
TEST_P(Formats, StaleHandleKeepsBothChangesAndTheAudio) {
  const auto path = copy();
  const AudioSignature audio = audioSignature(path);
  TagHandle a, b;
  ASSERT_TRUE(a.openFile(path.c_str()));
  ASSERT_TRUE(b.openFile(path.c_str()));

  const std::string big(20000, 'x');
  ASSERT_EQ(a.setText(TagField::Comment, big.c_str()), TagStatus::Ok);
  ASSERT_EQ(b.setText(TagField::Title, "From b"), TagStatus::Ok);
  ASSERT_EQ(a.setNumber(TagField::Track, 3), TagStatus::Ok);

  expectOnDisk(path, {"From b", "", "", big, "", 0, 3}, audio);
}

// One box growing the tag again and again: each save must start from the
// file as the last one left it, not from the library's picture of it before.
TEST_P(Formats, GrowingTheTagTwiceOnOneHandleKeepsTheFileWhole) {
  const auto path = copy();
  const AudioSignature audio = audioSignature(path);
  {
    TagHandle seed;  // the tag exists before the box opens the file
    ASSERT_TRUE(seed.openFile(path.c_str()));
    ASSERT_EQ(seed.setText(TagField::Title, "First"), TagStatus::Ok);
  }
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  const std::string longer(8000, 'l'), longest(16000, 'L');
  ASSERT_EQ(h.setText(TagField::Comment, longer.c_str()), TagStatus::Ok);
  ASSERT_EQ(h.setText(TagField::Comment, longest.c_str()), TagStatus::Ok);
  ASSERT_EQ(h.setNumber(TagField::Track, 5), TagStatus::Ok);

  expectOnDisk(path, {"First", "", "", longest, "", 0, 5}, audio);
}

// What the library throws (a malformed file can make it ask for gigabytes)
// fails the open or the save and nothing more: one throw, at the first read
// of the open or the first read or write of the save.
TEST_P(Formats, ThrowsBecomeFailuresAndTheHandleGoesOn) {
  const auto path = copy();
  const std::vector<char> before = readBytes(path);
  bool armed = false;
  ThrowingFileSystem throwing(
      [&armed](ThrowingFileSystem::Op, const PathString&) { return std::exchange(armed, false); });
  TagHandle h(throwing);
  armed = true;
  EXPECT_FALSE(h.openFile(path.c_str()));
  EXPECT_FALSE(h.isOpen());

  ASSERT_TRUE(h.openFile(path.c_str()));
  armed = true;
  EXPECT_EQ(h.setText(TagField::Title, "Thrown away"), TagStatus::SaveFailed);
  EXPECT_FALSE(armed) << "the save read and wrote nothing";
  EXPECT_EQ(readBytes(path), before);
  std::string title;
  ASSERT_EQ(h.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, "");

  armed = true;
  EXPECT_FALSE(h.openFile(path.c_str()));
  EXPECT_EQ(h.setText(TagField::Title, "Kept"), TagStatus::Ok) << "a failed open keeps the file open";
  TagHandle fresh;
  ASSERT_TRUE(fresh.openFile(path.c_str()));
  ASSERT_EQ(fresh.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, "Kept");
}

INSTANTIATE_TEST_SUITE_P(All, Formats, testing::ValuesIn(formatCases()), formatCaseName);

// The scenarios above run on a sample of every extension of the table but
// those we have none of yet, and on nothing else.
TEST(FormatCases, CoverEveryExtensionOfTheTable) {
  const std::set<std::string> noSample = {"ape"};
  std::set<std::string> table, covered;
  for (const AudioExtension& ext : audioExtensions()) table.insert(ext.name);
  for (const FormatCase& c : formatCases()) {
    const std::string ext = std::filesystem::path(c.copyAs).extension().string().substr(1);
    EXPECT_EQ(table.count(ext), 1u) << c.label << ": not in the table";
    covered.insert(ext);
  }
  for (const std::string& ext : table) {
    EXPECT_NE(covered.count(ext), noSample.count(ext))
        << ext << (noSample.count(ext) ? ": has a sample now" : ": no sample");
  }
  for (const std::string& ext : noSample) EXPECT_EQ(table.count(ext), 1u) << ext << ": not in the table";
}

}  // namespace
}  // namespace sonomark::test
