// TagHandle's rules outside the per-format scenarios: what must not open,
// what a failed open keeps, closed handles, kinds and values refused.
#include <memory>  // first: a C++ header tells __GLIBC__
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/wavfile.h>

#include "field_values.h"
#include "fuzz_sets.h"
#include "image_bytes.h"
#include "scratch.h"
#include "tag/formats/save_guard.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

const FieldValues kTagged = {"Grüße 日本", "Tagged Artist", "Tagged Album", "Tagged comment", "Jazz", 2021, 3};

struct Refusal {
  const char* label;
  const char* fixture;  // copied under `name`; null: `make` builds it
  const char* name;
  void (*make)(const fs::path&);
};

void makeDirectory(const fs::path& p) { fs::create_directory(p); }
void makeEmpty(const fs::path& p) { writeBytes(p, {}); }
// Each must fail to open and leave an open file in place. (That no open
// blocks is special_files_test's part.)
const Refusal kRefusals[] = {
    {"missing", nullptr, "nope.mp3", nullptr},
    {"no_extension_mp3_content", "mp3-content", "mp3-content", nullptr},
    {"unknown_extension_mp3_content", "tone.mp3", "song.xyz", nullptr},
    {"trailing_dot", "tone.mp3", "song.", nullptr},
    {"dot_only_in_folder_name", nullptr, "dir.mp3/song", nullptr},
    {"text_named_mp3", "text.mp3", "text.mp3", nullptr},
    {"text_unknown_extension", "text.xyz", "text.xyz", nullptr},
    {"empty_mp3", nullptr, "empty.mp3", makeEmpty},
    {"directory", nullptr, "folder.mp3", makeDirectory},
};

TEST(TagHandle, RefusesWhatIsNotAnAudioFileAndKeepsThePreviousOne) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.label);
    ScratchDir scratch;
    const fs::path held = scratch.copy("tagged.mp3");
    fs::create_directory(scratch.path() / "dir.mp3");
    const fs::path path = scratch.path() / r.name;
    if (r.fixture) scratch.copy(r.fixture, r.name);
    if (r.make) r.make(path);
    const std::vector<char> before = fs::is_regular_file(path) ? readBytes(path) : std::vector<char>();

    TagHandle h;
    ASSERT_TRUE(h.openFile(held.c_str()));
    EXPECT_FALSE(h.openFile(path.c_str()));
    EXPECT_TRUE(h.isOpen());
    expectFields(h, kTagged);
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(readBytes(path), before);
    }
  }
}

TEST(TagHandle, ExtensionCaseDoesNotMatter) {
  for (const char* name : {"song.Mp3", "SONG.MP3", "song.FlAc"}) {
    ScratchDir scratch;
    const std::string ext = fs::path(name).extension().string();
    const bool mp3 = ext.size() == 4;
    const fs::path path = scratch.copy(mp3 ? "tagged.mp3" : "tagged.flac", name);
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str())) << name;
    expectFields(h, kTagged);
  }
}

TEST(TagHandle, ReadsAnExistingTag) {
  for (const char* fixture : {"tagged.mp3", "tagged.flac"}) {
    ScratchDir scratch;
    const fs::path path = scratch.copy(fixture);
    const std::vector<char> before = readBytes(path);
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str())) << fixture;
    expectFields(h, kTagged);
    h.closeFile();
    EXPECT_EQ(readBytes(path), before) << "reading must not write";
  }
}

TEST(TagHandle, OpeningTheHeldPathAgainReadsItAnew) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tagged.mp3");
  TagHandle h, other;
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_TRUE(other.openFile(path.c_str()));
  ASSERT_EQ(other.setText(TagField::Title, "Changed elsewhere"), TagStatus::Ok);

  // Reads keep what was read at open until the file is opened again.
  std::string title;
  ASSERT_EQ(h.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, kTagged.title);
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(h.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, "Changed elsewhere");
}

#ifdef __GLIBC__
// What a handle keeps between calls, measured on the heap: the library's
// parse of a usual file (a few KiB), and none of a file whose tags are large
// (a cover) or many (small frames, each an object of its own), before and
// after a set.
TEST(TagHandle, WhatAHandleKeepsBetweenCallsStaysSmall) {
  ScratchDir scratch;
  const fs::path many = scratch.copy("tone.mp3", "many.mp3");
  {
    TagLib::MPEG::File file(many.c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    for (int i = 0; i < 300; ++i) {
      auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
      frame->setDescription(TagLib::String::number(i));
      frame->setText("v");
      tag->addFrame(frame);
    }
    ASSERT_TRUE(file.save());
  }
  const fs::path cover = scratch.copy("tone.flac", "cover.flac");
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(cover.c_str()));
    ASSERT_EQ(h.setPicture(jpegBytes(1 << 20), 3, ""), TagStatus::Ok);
  }
  struct Row {
    const char* label;
    fs::path path;
    bool parseKept;
  };
  const Row rows[] = {
      {"mp3", scratch.copy("tagged.mp3", "a.mp3"), true},
      {"flac", scratch.copy("tagged.flac", "a.flac"), true},
      {"ogg", scratch.copy("vorbis.oga", "a.oga"), true},
      {"m4a", scratch.copy("interleaved.m4a", "a.m4a"), true},
      {"wav", scratch.copy("info.wav", "a.wav"), true},
      {"300 frames", many, false},
      {"1 MiB cover", cover, false},
  };
  constexpr std::size_t kBound = 24 * 1024;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::size_t before = mallinfo2().uordblks;
    auto h = std::make_unique<TagHandle>();
    ASSERT_TRUE(h->openFile(row.path.c_str()));
    EXPECT_EQ(h->holdsParse(), row.parseKept);
    EXPECT_LE(mallinfo2().uordblks - before, kBound);
    ASSERT_EQ(h->setText(TagField::Title, "A title kept small"), TagStatus::Ok);
    EXPECT_EQ(h->holdsParse(), row.parseKept);
    EXPECT_LE(mallinfo2().uordblks - before, kBound);
    std::string title;
    ASSERT_EQ(h->getText(TagField::Title, title), TagStatus::Ok);
    EXPECT_EQ(title, "A title kept small");
  }
}
#endif

TEST(TagHandle, EveryFieldOperationFailsWithoutAFile) {
  TagHandle h;
  h.closeFile();  // closing nothing is harmless
  EXPECT_FALSE(h.isOpen());
  for (const TagFieldInfo& row : tagFields()) {
    std::string text;
    std::uint32_t number = 0;
    const bool isText = row.kind == FieldKind::Text;
    EXPECT_EQ(isText ? h.getText(row.field, text) : h.getNumber(row.field, number), TagStatus::NotOpen) << row.name;
    EXPECT_EQ(isText ? h.setText(row.field, "x") : h.setNumber(row.field, 1), TagStatus::NotOpen) << row.name;
  }

  ScratchDir scratch;
  const fs::path path = scratch.copy("tagged.mp3");
  const std::vector<char> before = readBytes(path);
  ASSERT_TRUE(h.openFile(path.c_str()));
  h.closeFile();
  h.closeFile();
  std::string title;
  EXPECT_EQ(h.getText(TagField::Title, title), TagStatus::NotOpen);
  EXPECT_EQ(h.setText(TagField::Title, "x"), TagStatus::NotOpen);
  EXPECT_EQ(readBytes(path), before) << "closing must not save";
}

TEST(TagHandle, RefusesWrongKindsAndNumbersTheFileCannotHold) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tagged.mp3");
  const std::vector<char> before = readBytes(path);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));

  std::string text;
  std::uint32_t number = 0;
  EXPECT_EQ(h.getText(TagField::Year, text), TagStatus::WrongKind);
  EXPECT_EQ(h.setText(TagField::Track, "1"), TagStatus::WrongKind);
  EXPECT_EQ(h.getNumber(TagField::Title, number), TagStatus::WrongKind);
  EXPECT_EQ(h.setNumber(TagField::Genre, 1), TagStatus::WrongKind);
  for (std::int64_t bad : {std::int64_t{-5}, std::int64_t{-1}, std::int64_t{1} << 32}) {
    EXPECT_EQ(h.setNumber(TagField::Year, bad), TagStatus::InvalidValue) << bad;
  }
  EXPECT_EQ(readBytes(path), before);
  expectFields(h, kTagged);
}

// Bytes that are not UTF-8, each of a kind the library would have taken for
// an empty value (erasing the field) while the save reported success.
const struct {
  const char* label;
  const char* text;
} kNotUtf8[] = {
    {"latin1_byte", "caf\xE9"},
    {"latin1_byte_mid", "caf\xE9 au lait"},
    {"stray_continuation", "a\x80z"},
    {"surrogate_high", "\xED\xA0\x80"},
    {"surrogate_low", "x\xED\xBF\xBF"},
    {"overlong_two_bytes", "\xC0\xAF"},
    {"overlong_c1", "\xC1\xBF"},
    {"overlong_three_bytes", "\xE0\x80\xAF"},
    {"overlong_four_bytes", "\xF0\x8F\xBF\xBF"},
    {"cut_at_end", "ok \xE2\x9C"},
    {"cut_before_ascii", "\xE2\x9Cz"},
    {"cut_four_bytes", "\xF0\x9F\x8E"},
    {"past_10ffff", "\xF4\x90\x80\x80"},
    {"lead_f5", "\xF5\x80\x80\x80"},
    {"byte_ff", "\xFF"},
};

TEST(TagHandle, RefusesTextThatIsNotUtf8AndWritesNothing) {
  for (const char* fixture : {"tagged.mp3", "tagged.flac"}) {
    ScratchDir scratch;
    const fs::path path = scratch.copy(fixture);
    const std::vector<char> before = readBytes(path);
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    for (const auto& c : kNotUtf8) {
      EXPECT_EQ(h.setText(TagField::Title, c.text), TagStatus::InvalidText) << fixture << ": " << c.label;
    }
    EXPECT_EQ(readBytes(path), before) << fixture;
    expectFields(h, kTagged);
    TagHandle fresh;
    ASSERT_TRUE(fresh.openFile(path.c_str()));
    expectFields(fresh, kTagged);
  }
}

// The edges of what UTF-8 holds are text like any other.
TEST(TagHandle, TextAtTheEdgesOfUtf8RoundTrips) {
  const char* const values[] = {
      "\xC2\x80",                  // U+0080, the first two-byte form
      "\xDF\xBF\xE0\xA0\x80",      // U+07FF, U+0800
      "\xED\x9F\xBF\xEE\x80\x80",  // U+D7FF, U+E000: either side of the surrogates
      "\xEF\xBF\xBF",              // U+FFFF
      "\xF0\x90\x80\x80",          // U+10000
      "\xF4\x8F\xBF\xBF",          // U+10FFFF, the last
      "Song \xF0\x9F\x8E\xB5",     // a four-byte emoji
  };
  for (const char* fixture : {"tagged.mp3", "tagged.flac"}) {
    ScratchDir scratch;
    const fs::path path = scratch.copy(fixture);
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    for (const char* value : values) {
      ASSERT_EQ(h.setText(TagField::Comment, value), TagStatus::Ok) << fixture << ": " << value;
      TagHandle fresh;
      ASSERT_TRUE(fresh.openFile(path.c_str()));
      std::string got;
      ASSERT_EQ(fresh.getText(TagField::Comment, got), TagStatus::Ok);
      EXPECT_EQ(got, value) << fixture;
    }
  }
}

TEST(TagHandle, NumbersAtTheEdgesRoundTrip) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tagged.flac");
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  for (std::uint32_t value : {1u, 9999u, 2147483647u}) {
    ASSERT_EQ(h.setNumber(TagField::Track, value), TagStatus::Ok);
    TagHandle fresh;
    ASSERT_TRUE(fresh.openFile(path.c_str()));
    std::uint32_t got = 0;
    ASSERT_EQ(fresh.getNumber(TagField::Track, got), TagStatus::Ok);
    EXPECT_EQ(got, value);
  }
}

// MP4 layouts on which the library's save runs away (loops over a count the
// file claims) or writes over the audio (a tag list longer than its parent).
// The library itself refuses the first two at open; the handle must refuse
// the save of the others. Either way the file stays as it was.
TEST(TagHandle, RefusesToSaveMp4LayoutsTheLibraryCannotSave) {
  const struct {
    const char* fixture;
    bool opens;
  } cases[] = {
      {"fuzz/stco-count-overflow-fuzzed.m4a", false},
      {"fuzz/ilst-padding-overrun.m4a", false},
      {"fuzz/stco-count-overflow.m4a", true},
      {"fuzz/ilst-past-parent.m4a", true},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    const fs::path path = scratch.path() / "overrun.m4a";
    fs::copy_file(fixturePath(c.fixture), path);
    const std::vector<char> before = readBytes(path);
    TagHandle h;
    ASSERT_EQ(h.openFile(path.c_str()), c.opens) << c.fixture;
    if (c.opens) {
      EXPECT_EQ(h.setText(TagField::Title, "fuzz"), TagStatus::SaveFailed) << c.fixture;
    }
    EXPECT_EQ(readBytes(path), before) << c.fixture;
  }
}

// A WAV as ffmpeg and most tools write it keeps its tags in RIFF INFO only.
// They read as the fields, and a set writes the field to INFO and ID3v2
// alike, so readers that prefer either see the new value. (The library does
// not copy the other INFO fields into the new ID3v2 tag.)
TEST(TagHandle, WavInfoTagsReadAndStayInStepWithId3v2) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("info.wav");
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  expectFields(h, {"INFO title", "INFO artist", "INFO album", "INFO comment", "Folk", 1987, 4});
  ASSERT_EQ(h.setText(TagField::Title, "Grüße"), TagStatus::Ok);
  ASSERT_EQ(h.setNumber(TagField::Year, 2024), TagStatus::Ok);
  h.closeFile();

  TagLib::RIFF::WAV::File wav(path.c_str());
  ASSERT_TRUE(wav.isValid());
  ASSERT_TRUE(wav.hasInfoTag());
  ASSERT_TRUE(wav.hasID3v2Tag());
  for (TagLib::Tag* tag : {static_cast<TagLib::Tag*>(wav.InfoTag()), static_cast<TagLib::Tag*>(wav.ID3v2Tag())}) {
    EXPECT_EQ(tag->title().to8Bit(true), "Grüße");
    EXPECT_EQ(tag->year(), 2024u);
  }
  EXPECT_EQ(wav.InfoTag()->artist().to8Bit(true), "INFO artist");
}

// The fuzz input's own sets, in order, through `h` on `path`: each holds
// (the file opens after it) or fails whole (the file is as before it).
void expectEachFuzzSetHoldsOrFailsWhole(TagHandle& h, const fs::path& path) {
  for (const fuzz::FuzzSet& set : fuzz::fuzzSets()) {
    const bool text = tagFieldInfo(set.field).kind == FieldKind::Text;
    const std::vector<char> before = readBytes(path);
    const TagStatus status = text ? h.setText(set.field, set.text.c_str()) : h.setNumber(set.field, set.number);
    if (status != TagStatus::Ok) {
      EXPECT_EQ(readBytes(path), before) << tagFieldInfo(set.field).name;
      continue;
    }
    TagHandle fresh;
    ASSERT_TRUE(fresh.openFile(path.c_str())) << "saved " << tagFieldInfo(set.field).name;
  }
}

// A save either holds its value or fails and leaves the file as it was. An
// ASF comment past the 32767 UTF-16 units its header can count was written
// cut; on a malformed Speex stream the library writes a comment it does not
// read. An empty .mpc (a fuzz finding) was written wrong through a seek
// before the start of the file: it now saves and reads back.
TEST(TagHandle, ASaveHoldsItsValueOrFailsAndKeepsTheFile) {
  const struct {
    const char* source;  // a fixture, or a fuzz finding (its first byte picks the extension)
    const char* as;
    TagField field;
    std::string value;
    int saves;    // 1 must save, 0 must fail, -1 either (but never half)
    bool warmUp;  // save once before
  } cases[] = {
      {"tone.wma", "song.wma", TagField::Comment, std::string(40000, 'c'), 0, true},
      {SONOMARK_SOURCE_DIR "/fuzz/findings/ogg/speex-tag-not-read-back", "song.spx", TagField::Title, "fuzz", 0, false},
      {SONOMARK_SOURCE_DIR "/fuzz/findings/ape/mpc-tag-not-read-back", "song.mpc", TagField::Title, "fuzz", 1, false},
      // A 1 KB file claiming 65535 attributes: the library made them from
      // reads past the end and its save of a title grew the file to 659 KB
      // (refused); with the attribute patch it saves as any file.
      {SONOMARK_SOURCE_DIR "/fuzz/findings/asf/tag-grows-by-megabytes", "song.wma", TagField::Title, "fuzz", 1, false},
      // An ASF header claiming 2^64 - 1 bytes: each save holds or fails whole.
      {SONOMARK_SOURCE_DIR "/fuzz/findings/asf/header-size-near-2-64", "song.wma", TagField::Title, "fuzz", -1, false},
      // A WavPack block with no samples whose size wraps the step to the next
      // block to 0: the open looped for ever (the WavPack patch).
      {SONOMARK_SOURCE_DIR "/fuzz/findings/ape/wavpack-empty-block-size-wraps", "song.wv", TagField::Title, "fuzz", -1,
       false},
      // Saves after which the file no longer opened as audio.
      {SONOMARK_SOURCE_DIR "/fuzz/findings/flac/saved-file-does-not-open", "song.flac", TagField::Title, "fuzz", -1,
       false},
      {SONOMARK_SOURCE_DIR "/fuzz/findings/mp4/saved-file-does-not-open", "song.m4a", TagField::Title, "fuzz", -1,
       false},
      {SONOMARK_SOURCE_DIR "/fuzz/findings/riff/saved-file-does-not-open", "song.wav", TagField::Title, "fuzz", -1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ScratchDir scratch;
    const fs::path path = scratch.path() / c.as;
    const bool finding = std::string(c.source).rfind(SONOMARK_SOURCE_DIR, 0) == 0;
    std::vector<char> bytes = readBytes(finding ? fs::path(c.source) : fixturePath(c.source));
    if (finding) bytes.erase(bytes.begin());
    writeBytes(path, bytes);
    TagHandle h;
    if (!h.openFile(path.c_str())) {
      // A malformed file may not open at all (the 32-bit build refuses the
      // ASF one): then nothing is written either.
      EXPECT_NE(c.saves, 1) << "must open";
      EXPECT_TRUE(finding) << "a fixture must open";
      EXPECT_EQ(readBytes(path), bytes);
      continue;
    }
    if (c.warmUp) {
      // A save of the same layout read back already: the limit alone must hold.
      ASSERT_EQ(h.setText(TagField::Title, "first"), TagStatus::Ok);
      bytes = readBytes(path);
    }
    if (c.saves < 0) {
      expectEachFuzzSetHoldsOrFailsWhole(h, path);
      continue;
    }
    const TagStatus status = h.setText(c.field, c.value.c_str());
    EXPECT_EQ(status == TagStatus::Ok, c.saves == 1);
    if (status != TagStatus::Ok) {
      EXPECT_EQ(status, TagStatus::SaveFailed);
      EXPECT_EQ(readBytes(path), bytes);
      continue;
    }
    TagHandle fresh;
    ASSERT_TRUE(fresh.openFile(path.c_str()));
    std::string got;
    ASSERT_EQ(fresh.getText(c.field, got), TagStatus::Ok);
    EXPECT_EQ(got, c.value);
  }
}

// A save that grows the file by far more than its tag can take is not
// committed, whatever the library thinks of it.
TEST(SaveGuard, RefusesGrowthFarPastTheTag) {
  std::vector<char> bytes = readBytes(fixturePath("tone.mp3"));
  bytes.resize(bytes.size() + (1 << 20));  // room to have grown from
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
  TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
  ASSERT_FALSE(ref.isNull());
  ref.tag()->setTitle("fuzz");
  const TagLib::offset_t now = ref.file()->length();
  const struct {
    const char* label;
    TagLib::offset_t grewBy;
    bool fits;
  } cases[] = {{"same size", 0, true}, {"1 KiB", 1024, true}, {"1 MiB", 1 << 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(savedSizeFits(*ref.file(), now - c.grewBy, *ref.tag()), c.fits);
  }
}

TEST(TagHandle, TagFieldTableMatchesItsEnum) {
  for (std::size_t i = 0; i < tagFields().size(); ++i) {
    const TagFieldInfo& row = tagFields()[i];
    EXPECT_EQ(static_cast<std::size_t>(row.field), i);
    EXPECT_EQ(findTagField(row.name), &row);
    EXPECT_EQ(row.kind == FieldKind::Text, row.getText != nullptr && row.setText != nullptr) << row.name;
    EXPECT_EQ(row.kind == FieldKind::Number, row.getNumber != nullptr && row.setNumber != nullptr) << row.name;
  }
  EXPECT_EQ(findTagField("file"), nullptr);
}

}  // namespace
}  // namespace sonomark::test
