// Sets of changing length after a file's first save, one handle for all, in
// every format whose tag can keep room: none may move the audio. Where the
// tags come before the audio the file keeps its length; where they follow
// it (WAV, AIFF, WavPack, Musepack) a moved tail of tags is fine, a rewrite
// is not. Ogg has its own test (ogg_room_test.cpp).
#include <string>

#include <gtest/gtest.h>

#include "killing_file_system.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

struct SteadyCase {
  const char* label;
  const char* fixture;  // null: a PCM WAV of 400 KB, made here
  const char* copyAs;
  // The fixture's bytes this many times over: a file the library opens as
  // the fixture, with the length of a real one (a long MP3 of the same
  // frames; a FLAC whose frames are followed by copies of the whole file).
  int repeat;
  bool tagsBeforeAudio;
};

const SteadyCase kCases[] = {
    // The library cuts padding beyond 1% of the file (at least 1 KiB for
    // ID3v2, 4 KiB for FLAC) back to that least: on files long enough, a
    // shorter tag keeps its room. 150 KB: an ID3v2 tag the save made keeps
    // at most 1 KiB until the file is read again.
    {"mp3", "tone.mp3", "song.mp3", 150, true},
    {"flac", "tone.flac", "song.flac", 500, true},
    {"m4a", "tone.m4a", "song.m4a", 1, true},
    {"m4a_moov_last", "moov-last.m4a", "song.m4a", 1, false},
    // Long enough that moving the tag chunks after the data is done in place.
    {"wav", nullptr, "song.wav", 1, false},
    {"aiff", "tone.aif", "song.aif", 1, false},
    {"wavpack", "tone.wv", "song.wv", 1, false},
    {"musepack", "tone.mpc", "song.mpc", 1, false},
    {"asf", "tone.asf", "song.asf", 1, true},
};

void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.label; }

// 8 kHz mono 16-bit PCM of `samples`, silent.
std::vector<char> longWav(std::uint32_t samples) {
  std::vector<char> b;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) b.push_back(static_cast<char>(v & 0xFF));
  };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  tag("RIFF");
  put(36 + samples * 2, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(8000, 4);
  put(16000, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(samples * 2, 4);
  b.resize(b.size() + samples * 2);
  return b;
}

class SteadySets : public testing::TestWithParam<SteadyCase> {};

TEST_P(SteadySets, ChangingLengthAfterTheFirstSaveNeverMovesTheAudio) {
  const SteadyCase& c = GetParam();
  ScratchDir scratch;
  const fs::path path = scratch.path() / c.copyAs;
  const std::vector<char> one = c.fixture ? readBytes(fixturePath(c.fixture)) : longWav(200000);
  std::vector<char> bytes;
  for (int i = 0; i < c.repeat; ++i) bytes.insert(bytes.end(), one.begin(), one.end());
  writeBytes(path, bytes);

  KillingFileSystem counting(0);
  TagHandle h(counting);
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(h.setText(TagField::Title, "Title twelve"), TagStatus::Ok);
  const std::size_t lengths[] = {40, 5, 60, 20, 33, 8, 50, 15, 45, 25};
  for (const std::size_t n : lengths) {
    SCOPED_TRACE("title of " + std::to_string(n));
    const std::uintmax_t before = fs::file_size(path);
    const std::size_t from = counting.log().size();
    const std::string title(n, 'a' + static_cast<char>(n % 26));
    ASSERT_EQ(h.setText(TagField::Title, title.c_str()), TagStatus::Ok);
    const std::vector<std::string> log(counting.log().begin() + static_cast<std::ptrdiff_t>(from),
                                       counting.log().end());
    EXPECT_NE(savePathOf(log), SavePath::Rewrite);
    if (c.tagsBeforeAudio) {
      EXPECT_EQ(fs::file_size(path), before) << "the tag's room did not take the change";
    }
    std::string back;
    ASSERT_EQ(h.getText(TagField::Title, back), TagStatus::Ok);
    EXPECT_EQ(back, title);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SteadySets, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SteadyCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
