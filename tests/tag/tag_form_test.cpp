// A set keeps the file's own form: the tags it holds, in their versions, and
// the total beside a track number. Checked through a fresh handle and the
// bytes themselves (the ID3v2 header's version byte, an ID3v1 tag's "TAG").
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

std::string tagTypesOf(const fs::path& path) {
  TagHandle h;
  if (!h.openFile(path.c_str())) return "<cannot open>";
  std::vector<std::string> types;
  return h.tagTypes(types) == TagStatus::Ok ? joined(types) : "<no answer>";
}

std::vector<char> id3v1Of(const std::vector<char>& bytes) {
  if (bytes.size() < 128 || std::memcmp(&bytes[bytes.size() - 128], "TAG", 3) != 0) return {};
  return {bytes.end() - 128, bytes.end()};
}

// Ways a case brings its copy to the form it starts from, with the library
// alone (as another program would leave the file).
using Prep = std::function<void(const fs::path&)>;

void none(const fs::path&) {}

// An ID3v2.3 tag before a file's first byte, as taggers put one before FLAC.
void prependId3v23(const fs::path& path) {
  TagLib::ID3v2::Tag tag;
  tag.setTitle("ID3 before FLAC");
  const TagLib::ByteVector id3 = tag.render(TagLib::ID3v2::v3);
  std::vector<char> bytes(id3.begin(), id3.end());
  const std::vector<char> rest = readBytes(path);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  writeBytes(path, bytes);
}

// An ID3v1 tag appended, as the only tag of a file.
void appendId3v1(const fs::path& path) {
  TagLib::ID3v1::Tag tag;
  tag.setTitle("ID3v1 only");
  const TagLib::ByteVector v1 = tag.render();
  std::vector<char> bytes = readBytes(path);
  bytes.insert(bytes.end(), v1.begin(), v1.end());
  writeBytes(path, bytes);
}

void mp3WithApe(const fs::path& path) {
  TagLib::MPEG::File f(path.c_str());
  f.ID3v2Tag(true)->setTitle("ID3v2 title");
  f.APETag(true)->setTitle("APE title");
  ASSERT_TRUE(
      f.save(TagLib::MPEG::File::ID3v2 | TagLib::MPEG::File::APE, TagLib::File::StripOthers, TagLib::ID3v2::v3));
}

void wavWithId3v23Only(const fs::path& path) {
  TagLib::RIFF::WAV::File f(path.c_str());
  f.ID3v2Tag()->setTitle("ID3 only");
  ASSERT_TRUE(f.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
}

// A set through a handle of the default version: the file's first tag.
void firstSetAt24(const fs::path& path) {
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(h.setText(TagField::Album, "First"), TagStatus::Ok);
}

struct FormCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  Prep prep;
  int id3v2Version;    // the handle's, for a new ID3v2 tag
  const char* before;  // tagTypes() before the sets
  const char* after;   // and after each
  char headerVersion;  // the ID3v2 header's version byte at the file's start after, 0 when none is there
  bool id3v1;          // an ID3v1 tag at the end after, holding the new title
};

const FormCase kCases[] = {
    {"mp3_v23", "tagged.mp3", "song.mp3", none, 4, "ID3v2.3", "ID3v2.3", 3, false},
    {"mp3_v23_v1", "padded-v1.mp3", "song.mp3", none, 4, "ID3v2.3 ID3v1", "ID3v2.3 ID3v1", 3, true},
    {"mp3_v24_kept_over_3", "tone.mp3", "song.mp3", firstSetAt24, 3, "ID3v2.4", "ID3v2.4", 4, false},
    {"mp3_new_v4", "tone.mp3", "song.mp3", none, 4, "", "ID3v2.4", 4, false},
    {"mp3_new_v3", "tone.mp3", "song.mp3", none, 3, "", "ID3v2.3", 3, false},
    {"mp3_ape", "tone.mp3", "song.mp3", mp3WithApe, 4, "ID3v2.3 APE", "ID3v2.3 APE", 3, false},
    {"mp3_v1_only", "tone.mp3", "song.mp3", appendId3v1, 3, "ID3v1", "ID3v2.3 ID3v1", 3, true},
    {"wav_id3_only", "tone.wav", "song.wav", wavWithId3v23Only, 4, "ID3v2.3", "ID3v2.3", 0, false},
    {"wav_info_only", "info.wav", "song.wav", none, 4, "RIFF-INFO", "ID3v2.4 RIFF-INFO", 0, false},
    {"wav_new", "tone.wav", "song.wav", none, 3, "", "ID3v2.3 RIFF-INFO", 0, false},
    {"aiff_new_v3", "tone.aiff", "song.aiff", none, 3, "", "ID3v2.3", 0, false},
    {"flac_xiph", "tagged.flac", "song.flac", none, 3, "Xiph", "Xiph", 0, false},
    {"flac_id3v23", "tagged.flac", "song.flac", prependId3v23, 4, "ID3v2.3 Xiph", "ID3v2.3 Xiph", 3, false},
    {"tta_new_v3", "tone.tta", "song.tta", none, 3, "", "ID3v2.3", 3, false},
    {"tta_v1_only", "tone.tta", "song.tta", appendId3v1, 4, "ID3v1", "ID3v1", 0, true},
    {"mpc_new", "tone.mpc", "song.mpc", none, 4, "", "APE", 0, false},
    {"mpc_v1_only", "tone.mpc", "song.mpc", appendId3v1, 4, "ID3v1", "ID3v1", 0, true},
    {"wv_new", "tone.wv", "song.wv", none, 4, "", "APE", 0, false},
    {"m4a", "tone.m4a", "song.m4a", none, 4, "MP4", "MP4", 0, false},
    {"ogg", "tone.ogg", "song.ogg", none, 4, "Xiph", "Xiph", 0, false},
    {"wma", "tone.wma", "song.wma", none, 4, "ASF", "ASF", 0, false},
};

class Form : public testing::TestWithParam<FormCase> {};

// Two sets, each read back by a fresh handle and seen in the bytes: the
// tags the file held, in their version, and no other; an ID3v1 tag in step.
TEST_P(Form, SetsKeepTheTagsTheFileHolds) {
  const FormCase& c = GetParam();
  ScratchDir scratch;
  const fs::path path = scratch.copy(c.fixture, c.copyAs);
  c.prep(path);
  EXPECT_EQ(tagTypesOf(path), c.before);
  TagHandle h;
  ASSERT_TRUE(h.setId3v2Version(c.id3v2Version));
  ASSERT_TRUE(h.openFile(path.c_str()));
  for (const char* title : {"Form one", "Form two, longer"}) {
    ASSERT_EQ(h.setText(TagField::Title, title), TagStatus::Ok) << title;
    std::vector<std::string> types;
    ASSERT_EQ(h.tagTypes(types), TagStatus::Ok);
    EXPECT_EQ(joined(types), c.after) << "the handle's, after " << title;
    EXPECT_EQ(tagTypesOf(path), c.after) << "a fresh read, after " << title;
    const std::vector<char> bytes = readBytes(path);
    const bool id3Header = bytes.size() > 3 && std::memcmp(bytes.data(), "ID3", 3) == 0;
    EXPECT_EQ(id3Header ? bytes[3] : 0, c.headerVersion) << title;
    const std::vector<char> v1 = id3v1Of(bytes);
    EXPECT_EQ(!v1.empty(), c.id3v1) << title;
    if (!v1.empty()) {
      EXPECT_EQ(std::string(&v1[3], std::strlen(title)), title) << "ID3v1 out of step";
    }
    TagHandle fresh;
    std::string read;
    ASSERT_TRUE(fresh.openFile(path.c_str()));
    ASSERT_EQ(fresh.getText(TagField::Title, read), TagStatus::Ok);
    EXPECT_EQ(read, title);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Form, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FormCase>& p) { return std::string(p.param.label); });

// The version for a new tag is 3 or 4; anything else leaves it as it was.
TEST(Form, Id3v2VersionTakesThreeOrFourOnly) {
  TagHandle h;
  EXPECT_EQ(h.id3v2Version(), 4);
  for (const std::int64_t bad : {0, 2, 5, -3, 24}) EXPECT_FALSE(h.setId3v2Version(bad)) << bad;
  EXPECT_EQ(h.id3v2Version(), 4);
  EXPECT_TRUE(h.setId3v2Version(3));
  EXPECT_FALSE(h.setId3v2Version(2));
  EXPECT_EQ(h.id3v2Version(), 3);
  std::vector<std::string> types;
  EXPECT_EQ(h.tagTypes(types), TagStatus::NotOpen);
}

std::string property(const fs::path& path, const char* key) {
  TagHandle h;
  std::vector<std::string> values;
  if (!h.openFile(path.c_str()) || h.getProperty(key, values) != TagStatus::Ok) return "<cannot read>";
  return joined(values);
}

struct TotalCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  const char* track;       // TRACKNUMBER set first, "" to leave the fixture's
  const char* trackTotal;  // TRACKTOTAL set first, or null
  unsigned int number;     // then the track number set
  const char* after;       // TRACKNUMBER after
};

const TotalCase kTotals[] = {
    {"mp3_lame", "tagged.mp3", "song.mp3", "", nullptr, 5, "5/12"},
    {"mp3_v1", "padded-v1.mp3", "song.mp3", "", nullptr, 3, "3/10"},
    {"mp3_clear", "tagged.mp3", "song.mp3", "", nullptr, 0, ""},
    {"mp3_no_total", "tone.mp3", "song.mp3", "2", nullptr, 3, "3"},
    {"m4a", "tone.m4a", "song.m4a", "2/10", nullptr, 3, "3/10"},
    {"flac_slash", "tagged.flac", "song.flac", "2/10", nullptr, 3, "3/10"},
    {"flac_tracktotal", "tagged.flac", "song.flac", "2", "10", 3, "3"},
    {"ogg", "tone.ogg", "song.ogg", "2/10", nullptr, 3, "3/10"},
    {"wv", "tone.wv", "song.wv", "2/10", nullptr, 3, "3/10"},
    {"mpc", "tone.mpc", "song.mpc", "2/10", nullptr, 3, "3/10"},
    {"wav", "info.wav", "song.wav", "2/10", nullptr, 3, "3/10"},
    {"aiff", "tone.aiff", "song.aiff", "2/10", nullptr, 3, "3/10"},
    {"tta", "tone.tta", "song.tta", "2/10", nullptr, 3, "3/10"},
};

class Total : public testing::TestWithParam<TotalCase> {};

// A set of the track number keeps the total beside it, and the disc number
// (its total too) and a TRACKTOTAL key as they were.
TEST_P(Total, SetOfTheNumberKeepsTheTotal) {
  const TotalCase& c = GetParam();
  ScratchDir scratch;
  const fs::path path = scratch.copy(c.fixture, c.copyAs);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  if (*c.track) {
    ASSERT_EQ(h.setProperty("TRACKNUMBER", {c.track}), TagStatus::Ok);
  }
  if (c.trackTotal) {
    ASSERT_EQ(h.setProperty("TRACKTOTAL", {c.trackTotal}), TagStatus::Ok);
  }
  ASSERT_EQ(h.setProperty("DISCNUMBER", {"1/2"}), TagStatus::Ok);
  ASSERT_EQ(h.setNumber(TagField::Track, c.number), TagStatus::Ok);
  EXPECT_EQ(property(path, "TRACKNUMBER"), c.after);
  EXPECT_EQ(property(path, "DISCNUMBER"), "1/2");
  if (c.trackTotal) {
    EXPECT_EQ(property(path, "TRACKTOTAL"), c.trackTotal);
  }
  TagHandle fresh;
  std::uint32_t number = 99;
  ASSERT_TRUE(fresh.openFile(path.c_str()));
  ASSERT_EQ(fresh.getNumber(TagField::Track, number), TagStatus::Ok);
  EXPECT_EQ(number, c.number);
}

INSTANTIATE_TEST_SUITE_P(All, Total, testing::ValuesIn(kTotals),
                         [](const testing::TestParamInfo<TotalCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
