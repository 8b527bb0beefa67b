// The audio's length and format the handle keeps: the library's own values
// at Average for every format, none without a file, and fresh ones when a
// save reads the file anew.
#include <gtest/gtest.h>
#include <taglib/fileref.h>

#include "format_cases.h"
#include "ogg_pages.h"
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

// Headers whose length the library cannot hold: an Opus stream whose first
// page claims a granule position near 2^63 and whose last claims 0 (the
// difference less the pre-skip overflowed in the library, a fuzz finding),
// and a FLAC stream claiming 2^36 - 1 samples at 1 Hz (past the int the
// library stores milliseconds in). Neither may show a negative length.
TEST(AudioInfo, ALengthTheLibraryCannotHoldIsNeverNegative) {
  auto putLe = [](std::vector<char>& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
  };
  auto putBe = [](std::vector<char>& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * (n - 1 - i)) & 0xFF);
  };
  ScratchDir scratch;
  std::vector<char> opus = readBytes(fixturePath("tone.opus"));
  const std::vector<OggPage> pages = oggPages(opus);
  ASSERT_GE(pages.size(), 3u);
  putLe(opus, pages.front().offset + 6, 0x7FFFFFFFFFFFFFFEull, 8);
  putLe(opus, pages.back().offset + 6, 0, 8);
  std::vector<char> flac = readBytes(fixturePath("tone.flac"));
  ASSERT_EQ(std::string(flac.data(), 4), "fLaC");
  // STREAMINFO's word at 18: the rate (20 bits), channels and sample size
  // (kept), the count's top 4 bits; its low 32 bits follow.
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = word << 8 | static_cast<unsigned char>(flac[18 + i]);
  putBe(flac, 18, 1u << 12 | (word & 0xFF0u) | 0xFu, 4);
  putBe(flac, 22, 0xFFFFFFFFu, 4);
  const struct {
    const char* name;
    const std::vector<char>& bytes;
    double seconds;  // what must show; below 0: anything not negative
  } cases[] = {{"song.opus", opus, 0}, {"song.flac", flac, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = scratch.path() / c.name;
    writeBytes(path, c.bytes);
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    AudioInfo got;
    ASSERT_EQ(h.audioInfo(got), TagStatus::Ok);
    if (c.seconds >= 0) {
      EXPECT_EQ(got.seconds, c.seconds);
    }
    EXPECT_GE(got.seconds, 0);
    EXPECT_GE(got.bitrateKbps, 0);
    EXPECT_GT(got.sampleRate, 0);
  }
}

}  // namespace
}  // namespace sonomark::test
