// Every tag key through the handle, over every format: set, get and remove,
// several values where the format holds them, keys in any case, the keys a
// format refuses, and the seven fields seen both ways.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tbytevectorstream.h>

#include "format_cases.h"
#include "scratch.h"
#include "tag/formats/save_guard.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

using Values = std::vector<std::string>;

// What a format does with keys beyond the seven. `refused` is a key it
// cannot hold (null where it holds any key: ID3v2 takes every name).
struct KeyCase {
  const char* label;  // a row of formatCases()
  bool severalArtists;
  const char* refused;
};

const KeyCase kKeyCases[] = {
    {"mp3", true, nullptr}, {"ogg", true, "A=B"},    {"oga_flac", true, "A=B"}, {"oga_vorbis", true, "A=B"},
    {"flac", true, "A=B"},  {"mpc", true, "X"},      {"wv", true, "X"},         {"spx", true, "A=B"},
    {"tta", true, nullptr}, {"m4a", true, "1KEY"},   {"m4b", true, "1KEY"},     {"m4p", true, "1KEY"},
    {"mp4", true, "1KEY"},  {"3g2", true, "1KEY"},   {"wma", false, "MYKEY"},   {"asf", false, "MYKEY"},
    {"aif", true, nullptr}, {"aiff", true, nullptr}, {"wav", true, nullptr},    {"opus", true, "A=B"},
};

const KeyCase& keyCaseOf(const FormatCase& format) {
  for (const KeyCase& row : kKeyCases) {
    if (std::string(row.label) == format.label) return row;
  }
  ADD_FAILURE() << "no key case for " << format.label;
  return kKeyCases[0];
}

class Keys : public testing::TestWithParam<FormatCase> {
 protected:
  std::filesystem::path copy() { return scratch_.copy(GetParam().fixture, GetParam().copyAs); }
  ScratchDir scratch_;
};

// A fresh handle's values of `key` in the file.
Values onDisk(const std::filesystem::path& path, const std::string& key) {
  TagHandle fresh;
  Values values{"<not read>"};
  EXPECT_TRUE(fresh.openFile(path.c_str()));
  EXPECT_EQ(fresh.getProperty(key, values), TagStatus::Ok);
  return values;
}

TEST_P(Keys, SetsGetsAndRemovesAKey) {
  const auto path = copy();
  const AudioSignature audio = audioSignature(path);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  EXPECT_EQ(onDisk(path, "COMPOSER"), Values{});
  ASSERT_EQ(h.setProperty("COMPOSER", {"Jóhann Jóhannsson"}), TagStatus::Ok);
  EXPECT_EQ(onDisk(path, "COMPOSER"), Values{"Jóhann Jóhannsson"});
  ASSERT_EQ(h.setProperty("COMPOSER", {"Second"}), TagStatus::Ok);
  EXPECT_EQ(onDisk(path, "COMPOSER"), Values{"Second"});
  ASSERT_EQ(h.setProperty("COMPOSER", {}), TagStatus::Ok);
  EXPECT_EQ(onDisk(path, "COMPOSER"), Values{});
  EXPECT_EQ(audioSignature(path), audio);
}

TEST_P(Keys, KeysMatchInAnyCaseAndListUpperCase) {
  const auto path = copy();
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(h.setProperty("composer", {"lower"}), TagStatus::Ok);
  Values values;
  ASSERT_EQ(h.getProperty("CoMpOsEr", values), TagStatus::Ok);
  EXPECT_EQ(values, Values{"lower"});
  ASSERT_EQ(h.setProperty("Composer", {"mixed"}), TagStatus::Ok);
  std::vector<std::pair<std::string, Values>> all;
  ASSERT_EQ(h.properties(all), TagStatus::Ok);
  EXPECT_EQ(std::count(all.begin(), all.end(), std::pair<std::string, Values>{"COMPOSER", {"mixed"}}), 1);
}

// Where the format holds only one artist, several are refused rather than
// joined into one text.
TEST_P(Keys, SeveralArtistsAreKeptOrRefused) {
  const auto path = copy();
  const std::vector<char> before = readBytes(path);
  const bool several = keyCaseOf(GetParam()).severalArtists;
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  const Values artists{"First Artist", "Ærø Second"};
  EXPECT_EQ(h.setProperty("ARTIST", artists), several ? TagStatus::Ok : TagStatus::KeyRefused);
  EXPECT_EQ(onDisk(path, "ARTIST"), several ? artists : Values{});
  EXPECT_EQ(readBytes(path) == before, !several);
  // A refusal leaves the handle reading the file, not the library's half-made change.
  std::string artist;
  ASSERT_EQ(h.getText(TagField::Artist, artist), TagStatus::Ok);
  EXPECT_EQ(artist.empty(), !several);
}

// The seven attributes and their keys are one datum.
TEST_P(Keys, FieldsAndKeysAgree) {
  const auto path = copy();
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(h.setText(TagField::Title, "by field"), TagStatus::Ok);
  ASSERT_EQ(h.setNumber(TagField::Year, 1999), TagStatus::Ok);
  EXPECT_EQ(onDisk(path, "title"), Values{"by field"});
  EXPECT_EQ(onDisk(path, "DATE"), Values{"1999"});

  ASSERT_EQ(h.setProperty("TITLE", {"by key"}), TagStatus::Ok);
  ASSERT_EQ(h.setProperty("TRACKNUMBER", {"5"}), TagStatus::Ok);
  // A field set after key sets: the save must expect the title the key set.
  ASSERT_EQ(h.setText(TagField::Artist, "by field after keys"), TagStatus::Ok);
  TagHandle fresh;
  ASSERT_TRUE(fresh.openFile(path.c_str()));
  std::string title, artist;
  std::uint32_t track = 0;
  ASSERT_EQ(fresh.getText(TagField::Title, title), TagStatus::Ok);
  ASSERT_EQ(fresh.getText(TagField::Artist, artist), TagStatus::Ok);
  ASSERT_EQ(fresh.getNumber(TagField::Track, track), TagStatus::Ok);
  EXPECT_EQ(title, "by key");
  EXPECT_EQ(artist, "by field after keys");
  EXPECT_EQ(track, 5u);

  ASSERT_EQ(h.setProperty("TITLE", {}), TagStatus::Ok);
  ASSERT_EQ(h.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, "");
}

// A long value (lyrics, notes) fits in any key the format holds as it fits
// in the comment: the growth check counts what the set writes in every key.
// ASF counts a text's bytes in 16 bits and holds neither.
TEST_P(Keys, LongValueFitsInAnyKeyAsInTheComment) {
  const bool holds = std::string(GetParam().label) != "wma" && std::string(GetParam().label) != "asf";
  const std::string longText(77000, 'l');
  for (const char* key : {"COMMENT", "LYRICS", "MYNOTES"}) {
    if (std::string(key) == "MYNOTES" && !holds) continue;  // a key ASF refuses anyway
    SCOPED_TRACE(key);
    const auto path = copy();
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    const TagStatus status = h.setProperty(key, {longText});
    EXPECT_EQ(status, holds ? TagStatus::Ok : TagStatus::SaveFailed);
    EXPECT_EQ(onDisk(path, key), holds ? Values{longText} : Values{});
  }
}

// Refusals write nothing, and the handle goes on.
TEST_P(Keys, BadInputWritesNothing) {
  const auto path = copy();
  const std::vector<char> before = readBytes(path);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  const std::pair<std::pair<std::string, Values>, TagStatus> cases[] = {
      {{"COMPOSER", {"caf\xe9"}}, TagStatus::InvalidText},
      {{"COMPOSER", {"ok", "\xed\xa0\x80"}}, TagStatus::InvalidText},
      {{"K\xff", {"x"}}, TagStatus::InvalidText},
      {{"", {"x"}}, TagStatus::KeyRefused},
  };
  for (const auto& [input, status] : cases) {
    EXPECT_EQ(h.setProperty(input.first, input.second), status) << input.first;
  }
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(h.setProperty("COMPOSER", {"after"}), TagStatus::Ok);
}

// The formats with a key they refuse.
std::vector<FormatCase> refusingFormats() {
  std::vector<FormatCase> out;
  for (const FormatCase& format : formatCases()) {
    if (keyCaseOf(format).refused) out.push_back(format);
  }
  return out;
}

class RefusedKeys : public Keys {};

TEST_P(RefusedKeys, WriteNothing) {
  const char* refused = keyCaseOf(GetParam()).refused;
  const auto path = copy();
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(h.setProperty("COMPOSER", {"kept"}), TagStatus::Ok);
  const std::vector<char> before = readBytes(path);
  EXPECT_EQ(h.setProperty(refused, {"value"}), TagStatus::KeyRefused);
  EXPECT_EQ(readBytes(path), before);
  Values values;
  ASSERT_EQ(h.getProperty(refused, values), TagStatus::Ok);
  EXPECT_EQ(values, Values{});
  ASSERT_EQ(h.getProperty("COMPOSER", values), TagStatus::Ok);
  EXPECT_EQ(values, Values{"kept"});
}

// A key the format holds, but not with these values (more than one where it
// keeps one, a number past its field's width): the save would not read back
// as asked, and is refused as a key the file cannot hold, nothing written,
// never as a failed save.
TEST(RefusedValues, AreRefusedAsTheKeyNotAsAFailedSave) {
  const struct {
    const char* fixture;
    const char* copyAs;
    const char* key;
    Values values;
  } cases[] = {
      {"tone.m4a", "song.m4a", "TRACKNUMBER", {"70000"}}, {"tone.m4a", "song.m4a", "BPM", {"99999"}},
      {"tone.m4a", "song.m4a", "DISCNUMBER", {"70000"}},  {"tone.wma", "song.wma", "COMPOSER", {"one", "two"}},
      {"tone.wma", "song.wma", "LYRICS", {"one", "two"}}, {"tone.wma", "song.wma", "TRACKNUMBER", {"3", "4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.copyAs) + " " + c.key);
    ScratchDir scratch;
    const auto path = scratch.copy(c.fixture, c.copyAs);
    const std::vector<char> before = readBytes(path);
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    EXPECT_EQ(h.setProperty(c.key, c.values), TagStatus::KeyRefused);
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(h.setProperty("TITLE", {"after"}), TagStatus::Ok);
  }
}

TEST_P(Keys, ClosedHandleHasNoKeys) {
  TagHandle h;
  Values values;
  std::vector<std::pair<std::string, Values>> all;
  EXPECT_EQ(h.getProperty("TITLE", values), TagStatus::NotOpen);
  EXPECT_EQ(h.properties(all), TagStatus::NotOpen);
  EXPECT_EQ(h.setProperty("TITLE", {"x"}), TagStatus::NotOpen);
}

// The read-back of a saved file holds the key as saved, and a key that does
// not read back (another value, or none) fails it.
TEST_P(Keys, ReadBackComparesTheKey) {
  const auto path = copy();
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setProperty("COMPOSER", {"saved"}), TagStatus::Ok);
  }
  const std::vector<char> bytes = readBytes(path);
  TagLib::ByteVector data(bytes.data(), static_cast<unsigned int>(bytes.size()));
  TagLib::ByteVectorStream parsed(data);
  const TagLib::FileRef saved(&parsed, true, TagLib::AudioProperties::Average);
  ASSERT_FALSE(saved.isNull());
  const std::pair<TagLib::StringList, bool> cases[] = {
      {TagLib::StringList("saved"), true},
      {TagLib::StringList("other"), false},
      {TagLib::StringList(), false},
  };
  for (const auto& [values, want] : cases) {
    TagLib::ByteVectorStream stream(data);
    EXPECT_EQ(savedReadsBack(stream, *saved.tag(), "COMPOSER", values), want) << values.toString().to8Bit(true);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Keys, testing::ValuesIn(formatCases()), formatCaseName);
INSTANTIATE_TEST_SUITE_P(Refusing, RefusedKeys, testing::ValuesIn(refusingFormats()), formatCaseName);

// Files whose main tag lacks fields a second tag holds (a WAV's RIFF INFO
// chunk, an MP3's ID3v1 tag behind its ID3v2): the keys read as the fields
// do, and a set of another key keeps them in the file.
struct SecondTagCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  void (*build)(const std::filesystem::path&);
  std::vector<std::pair<const char*, Values>> want;  // besides COMPOSER, set by the test
};

void buildWav(const std::filesystem::path& path) {
  TagLib::RIFF::WAV::File wav(path.c_str());
  ASSERT_TRUE(wav.isValid());
  wav.InfoTag()->setArtist("Info Artist");
  wav.InfoTag()->setFieldText("ICOP", "Info Copyright");
  wav.ID3v2Tag()->setTitle("ID3 Title");
  ASSERT_TRUE(wav.save());
}

void buildMp3(const std::filesystem::path& path) {
  TagLib::MPEG::File mp3(path.c_str());
  ASSERT_TRUE(mp3.isValid());
  mp3.ID3v1Tag(true)->setArtist("V1 Artist");
  mp3.ID3v1Tag(true)->setYear(1984);
  mp3.ID3v2Tag(true)->setTitle("V2 Title");
  // Not copied into each other, as the library's plain save would.
  ASSERT_TRUE(
      mp3.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
}

// An ID3v2 title frame with no text lists TITLE with no value: the key is
// then absent, and the title read is the ID3v1 tag's.
void buildMp3EmptyFrame(const std::filesystem::path& path) {
  TagLib::MPEG::File mp3(path.c_str());
  ASSERT_TRUE(mp3.isValid());
  mp3.ID3v1Tag(true)->setTitle("V1 Title");
  mp3.ID3v2Tag(true)->setArtist("V2 Artist");
  mp3.ID3v2Tag()->addFrame(new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8));
  ASSERT_TRUE(
      mp3.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
}

const SecondTagCase kSecondTagCases[] = {
    {"wav",
     "tone.wav",
     "song.wav",
     buildWav,
     {{"ARTIST", {"Info Artist"}}, {"COPYRIGHT", {"Info Copyright"}}, {"TITLE", {"ID3 Title"}}}},
    {"mp3", "tone.mp3", "song.mp3", buildMp3, {{"ARTIST", {"V1 Artist"}}, {"DATE", {"1984"}}, {"TITLE", {"V2 Title"}}}},
    {"mp3 empty title frame",
     "tone.mp3",
     "song.mp3",
     buildMp3EmptyFrame,
     {{"ARTIST", {"V2 Artist"}}, {"TITLE", {"V1 Title"}}}},
};

TEST(SecondTagKeys, ReadAsFieldsAndAreKeptBySets) {
  for (const SecondTagCase& row : kSecondTagCases) {
    SCOPED_TRACE(row.label);
    ScratchDir scratch;
    const auto path = scratch.copy(row.fixture, row.copyAs);
    row.build(path);
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    for (const auto& [key, values] : row.want) {
      Values got;
      ASSERT_EQ(h.getProperty(key, got), TagStatus::Ok);
      EXPECT_EQ(got, values) << key;
    }
    ASSERT_EQ(h.setProperty("COMPOSER", {"Composer"}), TagStatus::Ok);
    for (const auto& [key, values] : row.want) EXPECT_EQ(onDisk(path, key), values) << key;
    EXPECT_EQ(onDisk(path, "COMPOSER"), Values{"Composer"});
    // The second tag itself keeps them, for readers that look only there.
    TagHandle fresh;
    ASSERT_TRUE(fresh.openFile(path.c_str()));
    std::string artist;
    ASSERT_EQ(fresh.getText(TagField::Artist, artist), TagStatus::Ok);
    EXPECT_EQ(artist, row.want[0].second[0]);
  }
}

// A FLAC file whose keys are in an ID3v2 tag alone: a set writes the whole
// map into its Vorbis comment, which cannot hold a key with "=", so the
// set is refused rather than hide that key.
TEST(SecondTagKeys, SetThatWouldDropAnotherKeyIsRefused) {
  ScratchDir scratch;
  const auto path = scratch.copy("tone.flac", "song.flac");
  {
    TagLib::FLAC::File flac(path.c_str());
    ASSERT_TRUE(flac.isValid());
    flac.ID3v2Tag(true)->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame("A=B", TagLib::StringList("kept")));
    ASSERT_TRUE(flac.save());
  }
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(onDisk(path, "A=B"), Values{"kept"});
  const std::vector<char> before = readBytes(path);
  EXPECT_EQ(h.setProperty("COMPOSER", {"Composer"}), TagStatus::KeyRefused);
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(onDisk(path, "A=B"), Values{"kept"});
}

}  // namespace
}  // namespace sonomark::test
