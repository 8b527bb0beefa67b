// The audio's length and format the handle keeps: the library's own values
// at Average for every format, none without a file, and fresh ones when a
// save reads the file anew.
#include <gtest/gtest.h>
#include <taglib/fileref.h>

#include "format_cases.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

// What the library itself reads from the file, as the handle is meant to.
AudioInfo libraryAudio(const fs::path& path) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  const TagLib::AudioProperties* p = ref.isNull() ? nullptr : ref.audioProperties();
  EXPECT_NE(p, nullptr) << path;
  if (!p) return {};
  return {p->lengthInMilliseconds() / 1000.0, p->sampleRate(), p->channels(), p->bitrate()};
}

void expectSameAudio(const AudioInfo& got, const AudioInfo& want) {
  EXPECT_EQ(got.seconds, want.seconds);
  EXPECT_EQ(got.sampleRate, want.sampleRate);
  EXPECT_EQ(got.channels, want.channels);
  EXPECT_EQ(got.bitrateKbps, want.bitrateKbps);
}

class AudioInfoFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(AudioInfoFormats, AreTheLibrarysOwnValues) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
  const AudioInfo want = libraryAudio(path);
  ASSERT_GT(want.sampleRate, 0);
  ASSERT_GT(want.seconds, 0);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  AudioInfo got;
  ASSERT_EQ(h.audioInfo(got), TagStatus::Ok);
  expectSameAudio(got, want);
}

INSTANTIATE_TEST_SUITE_P(All, AudioInfoFormats, testing::ValuesIn(formatCases()), formatCaseName);

TEST(AudioInfo, NotOpenWithoutAFileAndAfterClose) {
  TagHandle h;
  AudioInfo info;
  EXPECT_EQ(h.audioInfo(info), TagStatus::NotOpen);
  ScratchDir scratch;
  ASSERT_TRUE(h.openFile(scratch.copy("tone.flac").c_str()));
  ASSERT_EQ(h.audioInfo(info), TagStatus::Ok);
  h.closeFile();
  EXPECT_EQ(h.audioInfo(info), TagStatus::NotOpen);
}

// A failed open keeps the file held before, and its audio with it.
TEST(AudioInfo, AFailedOpenKeepsThePreviousFilesAudio) {
  ScratchDir scratch;
  const fs::path held = scratch.copy("tone.mp3", "song.mp3");
  const AudioInfo want = libraryAudio(held);
  TagHandle h;
  ASSERT_TRUE(h.openFile(held.c_str()));
  EXPECT_FALSE(h.openFile(scratch.copy("text.xyz").c_str()));
  AudioInfo got;
  ASSERT_EQ(h.audioInfo(got), TagStatus::Ok);
  expectSameAudio(got, want);
}

// The two .oga fixtures differ in bitrate (Ogg FLAC and Vorbis): a set on
// a file replaced since it was read reads it anew, audio included.
TEST(AudioInfo, ASaveThatReadsTheFileAnewTakesItsAudio) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("vorbis.oga", "song.oga");
  const fs::path other = scratch.copy("flac.oga", "other.oga");
  const AudioInfo before = libraryAudio(path);
  const AudioInfo after = libraryAudio(other);
  ASSERT_NE(before.bitrateKbps, after.bitrateKbps);

  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  writeBytes(path, readBytes(other));
  AudioInfo got;
  ASSERT_EQ(h.audioInfo(got), TagStatus::Ok);
  expectSameAudio(got, before);  // kept from the open, not asked again
  ASSERT_EQ(h.setText(TagField::Title, "after the change"), TagStatus::Ok);
  ASSERT_EQ(h.audioInfo(got), TagStatus::Ok);
  expectSameAudio(got, after);
}

}  // namespace
}  // namespace sonomark::test
