// Embedded pictures through the handle, over every format: set, replace by
// type, list, write out, clear; what each format cannot hold; large
// pictures where the format holds them and the limit where it does not; the
// library's save faults the guards stand in front of; and bad input, each
// refused with nothing written.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/oggflacfile.h>
#include <taglib/tbytevectorstream.h>

#include "format_cases.h"
#include "image_bytes.h"
#include "scratch.h"
#include "tag/fs/file_system.h"
#include "tag/pictures/image_kind.h"
#include "tag/formats/save_guard.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

// What a format's tag holds of a picture. Most hold any type with any
// description; an APE tag only a front and a back cover; an MP4 cover
// neither a description nor a type other than front cover.
struct PictureCase {
  const char* label;  // a row of formatCases()
  bool description;
  bool backCover;
  int refusedType;  // a type the format cannot hold; -1 when it holds all
};

const PictureCase kPictureCases[] = {
    {"mp3", true, true, -1},  {"ogg", true, true, -1},  {"oga_flac", true, true, -1}, {"oga_vorbis", true, true, -1},
    {"flac", true, true, -1}, {"mpc", true, true, 0},   {"wv", true, true, 7},        {"spx", true, true, -1},
    {"tta", true, true, -1},  {"m4a", false, false, 4}, {"m4b", false, false, 0},     {"m4p", false, false, 4},
    {"mp4", false, false, 4}, {"3g2", false, false, 4}, {"wma", true, true, -1},      {"asf", true, true, -1},
    {"aif", true, true, -1},  {"aiff", true, true, -1}, {"wav", true, true, -1},      {"opus", true, true, -1},
};

const PictureCase& pictureCaseOf(const FormatCase& format) {
  for (const PictureCase& row : kPictureCases) {
    if (std::string(row.label) == format.label) return row;
  }
  ADD_FAILURE() << "no picture case for " << format.label;
  return kPictureCases[0];
}

std::vector<FormatCase> formatsWhere(bool (*keep)(const PictureCase&)) {
  std::vector<FormatCase> out;
  for (const FormatCase& format : formatCases()) {
    if (keep(pictureCaseOf(format))) out.push_back(format);
  }
  return out;
}

// The pictures a fresh handle reads from the file.
std::vector<PictureInfo> onDisk(const fs::path& path) {
  TagHandle fresh;
  std::vector<PictureInfo> out;
  EXPECT_TRUE(fresh.openFile(path.c_str()));
  EXPECT_EQ(fresh.pictures(out), TagStatus::Ok);
  return out;
}

std::string bytesOnDisk(const fs::path& path, std::size_t index) {
  TagHandle fresh;
  PictureInfo info;
  TagLib::ByteVector data;
  EXPECT_TRUE(fresh.openFile(path.c_str()));
  EXPECT_EQ(fresh.picture(index, info, data), TagStatus::Ok);
  return toString(data);
}

std::string describe(const std::vector<PictureInfo>& list) {
  std::string out;
  for (const PictureInfo& p : list)
    out += p.mimeType + " " + std::to_string(p.type) + " \"" + p.description + "\" " + std::to_string(p.size) + "; ";
  return out;
}

std::size_t indexOfType(const std::vector<PictureInfo>& list, int type) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].type == type) return i;
  }
  return list.size();
}

class Pictures : public testing::TestWithParam<FormatCase> {
 protected:
  fs::path copy() { return scratch_.copy(GetParam().fixture, GetParam().copyAs); }
  ScratchDir scratch_;
};

TEST_P(Pictures, SetReplaceByTypeWriteOutAndClear) {
  const PictureCase& c = pictureCaseOf(GetParam());
  const fs::path path = copy();
  const AudioSignature audio = audioSignature(path);
  const std::string front = c.description ? "Front, grüße" : "";
  const TagLib::ByteVector first = jpegBytes(3000), second = jpegBytes(1500, 9), back = pngBytes(2000);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(h.setText(TagField::Title, "Kept"), TagStatus::Ok);

  ASSERT_EQ(h.setPicture(first, 3, front), TagStatus::Ok);
  std::vector<PictureInfo> got = onDisk(path);
  ASSERT_EQ(got.size(), 1u) << describe(got);
  EXPECT_EQ(got[0].mimeType, "image/jpeg");
  EXPECT_EQ(got[0].type, 3);
  EXPECT_EQ(got[0].description, front);
  EXPECT_EQ(got[0].size, 3000u);
  EXPECT_TRUE(bytesOnDisk(path, 0) == toString(first));

  const std::size_t count = c.backCover ? 2 : 1;
  if (c.backCover) {
    ASSERT_EQ(h.setPicture(back, 4, "Back"), TagStatus::Ok);
  }
  ASSERT_EQ(h.setPicture(second, 3, front), TagStatus::Ok);
  got = onDisk(path);
  ASSERT_EQ(got.size(), count) << describe(got);
  const std::size_t frontAt = indexOfType(got, 3);
  ASSERT_LT(frontAt, got.size()) << describe(got);
  EXPECT_EQ(got[frontAt].size, 1500u);
  EXPECT_TRUE(bytesOnDisk(path, frontAt) == toString(second));
  if (c.backCover) {
    EXPECT_TRUE(bytesOnDisk(path, indexOfType(got, 4)) == toString(back)) << describe(got);
  }

  // Indexes are the handle's list's, which may order them otherwise than a fresh read.
  std::vector<PictureInfo> held;
  ASSERT_EQ(h.pictures(held), TagStatus::Ok);
  PictureInfo info;
  const fs::path out = scratch_.path() / "out.jpg";
  ASSERT_EQ(h.savePicture(indexOfType(held, 3), out.c_str(), info), TagStatus::Ok);
  EXPECT_EQ(info.size, 1500u);
  const std::vector<char> written = readBytes(out);
  EXPECT_TRUE(std::string(written.begin(), written.end()) == toString(second));

  ASSERT_EQ(h.clearPictures(), TagStatus::Ok);
  EXPECT_TRUE(onDisk(path).empty()) << describe(onDisk(path));
  TagHandle fresh;
  std::string title;
  ASSERT_TRUE(fresh.openFile(path.c_str()));
  ASSERT_EQ(fresh.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, "Kept");
  EXPECT_EQ(audioSignature(path), audio);
}

INSTANTIATE_TEST_SUITE_P(Formats, Pictures, testing::ValuesIn(formatCases()), formatCaseName);

// A type or description the format cannot hold is refused before anything
// is written, and the handle still holds the file.
class PicturesRefused : public Pictures {};

TEST_P(PicturesRefused, TypeTheFormatCannotHold) {
  const PictureCase& c = pictureCaseOf(GetParam());
  const fs::path path = copy();
  const std::vector<char> was = readBytes(path);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  EXPECT_EQ(h.setPicture(jpegBytes(500), c.refusedType, ""), TagStatus::KeyRefused);
  EXPECT_EQ(readBytes(path), was);
  std::vector<PictureInfo> list;
  EXPECT_EQ(h.pictures(list), TagStatus::Ok);
  EXPECT_TRUE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, PicturesRefused,
                         testing::ValuesIn(formatsWhere([](const PictureCase& c) { return c.refusedType >= 0; })),
                         formatCaseName);

class DescriptionRefused : public Pictures {};

TEST_P(DescriptionRefused, DescriptionTheFormatCannotHold) {
  const fs::path path = copy();
  const std::vector<char> was = readBytes(path);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  EXPECT_EQ(h.setPicture(jpegBytes(500), 3, "cover"), TagStatus::KeyRefused);
  EXPECT_EQ(readBytes(path), was);
}

INSTANTIATE_TEST_SUITE_P(Formats, DescriptionRefused,
                         testing::ValuesIn(formatsWhere([](const PictureCase& c) { return !c.description; })),
                         formatCaseName);

// A 20 MB picture, one row per tag family. A FLAC metadata block holds at
// most 16 MiB, so FLAC and Ogg FLAC refuse it with nothing written.
struct BigCase {
  const char* fixture;
  const char* copyAs;
  bool fits;
};

const BigCase kBigCases[] = {
    {"tone.mp3", "song.mp3", true}, {"tone.m4a", "song.m4a", true},    {"tone.ogg", "song.ogg", true},
    {"tone.wv", "song.wv", true},   {"tone.wma", "song.wma", true},    {"tone.wav", "song.wav", true},
    {"tone.aif", "song.aif", true}, {"tone.flac", "song.flac", false}, {"flac.oga", "song.oga", false},
};

class BigPicture : public testing::TestWithParam<BigCase> {};

TEST_P(BigPicture, SavesAndReadsBackWhereTheFormatHoldsIt) {
  const BigCase& c = GetParam();
  ScratchDir scratch;
  const fs::path path = scratch.copy(c.fixture, c.copyAs);
  const std::vector<char> was = readBytes(path);
  const TagLib::ByteVector big = jpegBytes(20 * 1000 * 1000);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(h.setPicture(big, 3, ""), c.fits ? TagStatus::Ok : TagStatus::PictureTooLarge);
  if (!c.fits) {
    EXPECT_EQ(readBytes(path), was);
    return;
  }
  const std::vector<PictureInfo> got = onDisk(path);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size, big.size());
  EXPECT_TRUE(bytesOnDisk(path, 0) == toString(big));
}

INSTANTIATE_TEST_SUITE_P(Families, BigPicture, testing::ValuesIn(kBigCases),
                         [](const testing::TestParamInfo<BigCase>& p) {
                           std::string name = p.param.copyAs;
                           return name.substr(name.find('.') + 1);
                         });

// The FLAC block's own header counts 24 bits: 32 bytes of fields, the MIME
// type, then the data.
constexpr std::size_t kLargestFlacJpeg = 0xFFFFFF - 32 - std::char_traits<char>::length("image/jpeg");

TEST(FlacPictures, LargestBlockFitsOneMoreByteIsRefused) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tone.flac", "song.flac");
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  const std::vector<char> was = readBytes(path);
  EXPECT_EQ(h.setPicture(jpegBytes(kLargestFlacJpeg + 1), 3, ""), TagStatus::PictureTooLarge);
  EXPECT_EQ(readBytes(path), was);
  ASSERT_EQ(h.setPicture(jpegBytes(kLargestFlacJpeg), 3, ""), TagStatus::Ok);
  const std::vector<PictureInfo> got = onDisk(path);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size, kLargestFlacJpeg);
}

// What the guards stand in front of: the library on its own. Should a new
// version no longer do this, these fail, and the guard can be reconsidered.
TEST(LibraryFacts, FlacBlockOf16MiBIsWrittenWithItsSizeCut) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tone.flac", "song.flac");
  {
    TagLib::FLAC::File f(path.c_str());
    auto* picture = new TagLib::FLAC::Picture;
    picture->setMimeType("image/jpeg");
    picture->setData(jpegBytes(kLargestFlacJpeg + 1));
    f.addPicture(picture);
    ASSERT_TRUE(f.save());
  }
  // Read from memory: the library's own file stream trips over the broken file.
  const std::vector<char> bytes = readBytes(path);
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
  TagLib::FLAC::File again(&stream);
  const bool intact = again.isValid() && again.pictureList().size() == 1 &&
                      again.pictureList().front()->data().size() == kLargestFlacJpeg + 1;
  EXPECT_FALSE(intact);
}

TEST(LibraryFacts, OggFlacWithoutCommentLosesItsStreamInfo) {
  // In memory: the library's own file stream writes an empty block through
  // a null pointer on this save, which the sanitizers stop.
  const std::vector<char> bytes = readBytes(fixturePath("flac-no-comment.oga"));
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
  {
    TagLib::Ogg::FLAC::File f(&stream);
    ASSERT_TRUE(f.isValid() && f.audioProperties());
    ASSERT_EQ(f.audioProperties()->sampleRate(), 8000);
    ASSERT_FALSE(f.hasXiphComment());
    f.tag()->setTitle("Title");
    ASSERT_TRUE(f.save());
  }
  TagLib::ByteVectorStream saved(*stream.data());
  TagLib::Ogg::FLAC::File again(&saved);
  EXPECT_FALSE(again.isValid() && again.audioProperties() && again.audioProperties()->sampleRate() == 8000);
}

// Refused before the save, by the layout: the read-back would catch the
// broken stream as well, but only after the library's work.
TEST(OggFlacWithoutComment, LayoutIsNotSavable) {
  ScratchDir scratch;
  TagLib::Ogg::FLAC::File without(scratch.copy("flac-no-comment.oga", "a.oga").c_str());
  TagLib::Ogg::FLAC::File with(scratch.copy("flac.oga", "b.oga").c_str());
  EXPECT_FALSE(layoutSavable(without));
  EXPECT_TRUE(layoutSavable(with));
}

// Every set on such a stream is refused, not only a picture's.
TEST(OggFlacWithoutComment, NoSetWritesIt) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("flac-no-comment.oga", "song.oga");
  const std::vector<char> was = readBytes(path);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  EXPECT_EQ(h.setText(TagField::Title, "Title"), TagStatus::SaveFailed);
  EXPECT_EQ(h.setPicture(jpegBytes(100), 3, ""), TagStatus::SaveFailed);
  EXPECT_EQ(h.setProperty("COMPOSER", {"Someone"}), TagStatus::SaveFailed);
  EXPECT_EQ(readBytes(path), was);
}

// Every chunk offset (stco) of an MP4 file, table after table.
std::vector<std::uint32_t> chunkOffsets(const std::vector<char>& b) {
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
  };
  std::vector<std::uint32_t> out;
  const std::vector<std::string> containers = {"moov", "trak", "mdia", "minf", "stbl"};
  std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, b.size()}};
  while (!ranges.empty()) {
    auto [at, end] = ranges.back();
    ranges.pop_back();
    while (at + 8 <= end) {
      const std::size_t length = u32(at);
      const std::string name(b.data() + at + 4, 4);
      if (length < 8 || at + length > end) break;
      if (name == "stco") {
        for (std::uint32_t i = 0; i < u32(at + 12); ++i) out.push_back(u32(at + 16 + 4 * i));
      }
      if (std::find(containers.begin(), containers.end(), name) != containers.end()) {
        ranges.emplace_back(at + 8, at + length);
      }
      at += length;
    }
  }
  return out;
}

// A cover that grows a moov ahead of the audio moves the audio: every
// offset of both tracks' tables moves with it, to the same bytes.
TEST(Mp4Offsets, APictureThatMovesTheAudioMovesEveryChunkOffset) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("interleaved.m4a", "song.m4a");
  const std::vector<char> was = readBytes(path);
  const std::vector<std::uint32_t> before = chunkOffsets(was);
  ASSERT_GT(before.size(), 100u);
  const AudioSignature audio = audioSignature(path);
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  ASSERT_EQ(h.setPicture(jpegBytes(40000), 3, ""), TagStatus::Ok);
  const std::vector<char> now = readBytes(path);
  const std::vector<std::uint32_t> after = chunkOffsets(now);
  ASSERT_EQ(after.size(), before.size());
  const std::uint32_t shift = after[0] - before[0];
  EXPECT_GT(shift, 40000u);
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(after[i] - before[i], shift) << "offset " << i;
    const std::size_t n = std::min<std::size_t>(8, was.size() - before[i]);  // the last chunk may be shorter
    ASSERT_LE(after[i] + n, now.size());
    EXPECT_TRUE(std::equal(was.begin() + before[i], was.begin() + before[i] + n, now.begin() + after[i]))
        << "offset " << i;
  }
  EXPECT_EQ(audioSignature(path), audio);
}

// The read-back after a picture set fails on any difference between the
// saved file's pictures and the list the save meant to write.
TEST(PictureReadBack, FailsOnAnyDifference) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tone.flac", "song.flac");
  const TagLib::ByteVector front = jpegBytes(900), back = pngBytes(400);
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setPicture(front, 3, "front"), TagStatus::Ok);
    ASSERT_EQ(h.setPicture(back, 4, "back"), TagStatus::Ok);
  }
  const std::vector<char> bytes = readBytes(path);
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
  TagLib::FileRef ref(&stream, false);
  ASSERT_FALSE(ref.isNull());
  const TagLib::Tag& saved = *ref.tag();
  TagLib::ByteVector changed = front;
  changed[500] = static_cast<char>(changed[500] ^ 1);
  const PictureList exact{makePicture(back, "image/png", 4, "back"), makePicture(front, "image/jpeg", 3, "front")};
  EXPECT_TRUE(savedPicturesReadBack(stream, saved, exact));
  const struct {
    const char* what;
    PictureList list;
  } wrong[] = {
      {"one byte", {makePicture(changed, "image/jpeg", 3, "front"), makePicture(back, "image/png", 4, "back")}},
      {"the type", {makePicture(front, "image/jpeg", 5, "front"), makePicture(back, "image/png", 4, "back")}},
      {"the description", {makePicture(front, "image/jpeg", 3, "Front"), makePicture(back, "image/png", 4, "back")}},
      {"the MIME type", {makePicture(front, "image/png", 3, "front"), makePicture(back, "image/png", 4, "back")}},
      {"one missing", {makePicture(front, "image/jpeg", 3, "front")}},
      {"one more",
       {makePicture(front, "image/jpeg", 3, "front"), makePicture(back, "image/png", 4, "back"),
        makePicture(back, "image/png", 5, "back")}},
  };
  for (const auto& c : wrong) EXPECT_FALSE(savedPicturesReadBack(stream, saved, c.list)) << c.what;
}

// A malformed ASF file can hold a picture with no bytes (found by fuzzing):
// comparing two such lists must not hand a null pointer to memcmp, which
// the sanitizers report.
TEST(PictureReadBack, EmptyPicturesCompareEqual) {
  const PictureList empty{makePicture(TagLib::ByteVector(), "image/jpeg", 3, "")};
  EXPECT_TRUE(samePictures(empty, empty));
  EXPECT_FALSE(samePictures(empty, {makePicture(jpegBytes(40), "image/jpeg", 3, "")}));
}

// ---------------------------------------------------------------------------
// Image kinds and bad input

TEST(ImageKind, TellsTheKindByTheFirstBytesAlone) {
  using namespace std::string_literals;  // the bytes hold NULs
  const struct {
    std::string bytes;
    const char* mime;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0rest"s, "image/jpeg"},
      {"\x89PNG\r\n\x1A\n...."s, "image/png"},
      {"GIF87a..."s, "image/gif"},
      {"GIF89a..."s, "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0"s, "image/bmp"},
      {"BM is a text too, and long enough"s, nullptr},
      {"BM\x10\0\0\0\0\0\0\0"s, nullptr},  // no room for the info header
      {"\x89PNG\r\n"s, nullptr},           // cut short
      {"RIFF\x10\0\0\0WAVEfmt "s, nullptr},
      {"GIF90a..."s, nullptr},
      {"\xFF\xD8"s, nullptr},
      {"plain text"s, nullptr},
      {""s, nullptr},
  };
  for (const auto& c : cases) {
    const char* got = imageMimeType(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(std::string(got ? got : "none"), std::string(c.mime ? c.mime : "none")) << c.bytes;
  }
}

class PictureErrors : public testing::Test {
 protected:
  void SetUp() override {
    path_ = scratch_.copy("tone.mp3", "song.mp3");
    ASSERT_TRUE(h_.openFile(path_.c_str()));
    ASSERT_EQ(h_.setPicture(jpegBytes(700), 3, ""), TagStatus::Ok);
    was_ = readBytes(path_);
  }
  // Nothing was written, and the handle still reads the one picture.
  void expectUnchanged() {
    EXPECT_EQ(readBytes(path_), was_);
    std::vector<PictureInfo> list;
    EXPECT_EQ(h_.pictures(list), TagStatus::Ok);
    EXPECT_EQ(list.size(), 1u);
  }
  ScratchDir scratch_;
  fs::path path_;
  TagHandle h_;
  std::vector<char> was_;
};

TEST_F(PictureErrors, BytesThatAreNoImage) {
  EXPECT_EQ(h_.setPicture(TagLib::ByteVector("just some text"), 3, ""), TagStatus::NotAnImage);
  EXPECT_EQ(h_.setPicture(TagLib::ByteVector(), 3, ""), TagStatus::NotAnImage);
  const fs::path text = scratch_.path() / "cover.jpg";
  writeBytes(text, {'n', 'o', 'p', 'e'});
  EXPECT_EQ(h_.setPictureFromFile(text.c_str(), 3, ""), TagStatus::NotAnImage);
  expectUnchanged();
}

TEST_F(PictureErrors, ImageFileMissingOrAFolder) {
  EXPECT_EQ(h_.setPictureFromFile((scratch_.path() / "missing.jpg").c_str(), 3, ""), TagStatus::ImageUnreadable);
  fs::create_directory(scratch_.path() / "folder.jpg");
  EXPECT_EQ(h_.setPictureFromFile((scratch_.path() / "folder.jpg").c_str(), 3, ""), TagStatus::ImageUnreadable);
  expectUnchanged();
}

TEST_F(PictureErrors, ImageFileLargerThanAnyTagTakes) {
  const fs::path huge = scratch_.path() / "huge.jpg";
  writeBytes(huge, {'\xFF', '\xD8', '\xFF', '\xE0'});
  fs::resize_file(huge, kLargestPicture + 1);  // sparse: costs no disk
  EXPECT_EQ(h_.setPictureFromFile(huge.c_str(), 3, ""), TagStatus::PictureTooLarge);
  expectUnchanged();
}

TEST_F(PictureErrors, TypeOutOfRangeOrDescriptionNotUtf8) {
  EXPECT_EQ(h_.setPicture(jpegBytes(10), 21, ""), TagStatus::InvalidValue);
  EXPECT_EQ(h_.setPicture(jpegBytes(10), -1, ""), TagStatus::InvalidValue);
  EXPECT_EQ(h_.setPicture(jpegBytes(10), 3, "\xC3("), TagStatus::InvalidText);
  expectUnchanged();
}

TEST_F(PictureErrors, IndexOutOfRange) {
  PictureInfo info;
  TagLib::ByteVector data;
  EXPECT_EQ(h_.picture(1, info, data), TagStatus::NoSuchPicture);
  EXPECT_EQ(h_.savePicture(1, (scratch_.path() / "out.jpg").c_str(), info), TagStatus::NoSuchPicture);
  EXPECT_FALSE(fs::exists(scratch_.path() / "out.jpg"));
  expectUnchanged();
}

TEST_F(PictureErrors, NeverWritesOverTheAudioFile) {
  PictureInfo info;
  EXPECT_EQ(h_.savePicture(0, path_.c_str(), info), TagStatus::TargetIsAudio);
  const fs::path spelled = scratch_.path() / "." / "song.mp3";
  EXPECT_EQ(h_.savePicture(0, spelled.c_str(), info), TagStatus::TargetIsAudio);
  std::error_code error;
  fs::create_hard_link(path_, scratch_.path() / "hard.mp3", error);
  if (!error) {
    EXPECT_EQ(h_.savePicture(0, (scratch_.path() / "hard.mp3").c_str(), info), TagStatus::TargetIsAudio);
  }
  fs::create_symlink(path_, scratch_.path() / "link.mp3", error);
  if (!error) {
    EXPECT_EQ(h_.savePicture(0, (scratch_.path() / "link.mp3").c_str(), info), TagStatus::TargetIsAudio);
  }
  expectUnchanged();
}

// A picture at a side file's name would be taken for a killed save's by
// the next open, and removed.
TEST_F(PictureErrors, NeverWritesAtTheSideFileNames) {
  PictureInfo info;
  for (const PathString& name : {sideFileName(path_.native()), asideFileName(path_.native())}) {
    EXPECT_EQ(h_.savePicture(0, name, info), TagStatus::WriteFailed);
    EXPECT_FALSE(fs::exists(fs::path(name)));
  }
  expectUnchanged();
}

TEST_F(PictureErrors, TargetAFolderOrInAMissingFolder) {
  PictureInfo info;
  fs::create_directory(scratch_.path() / "folder");
  EXPECT_EQ(h_.savePicture(0, (scratch_.path() / "folder").c_str(), info), TagStatus::TargetIsFolder);
  EXPECT_TRUE(fs::is_empty(scratch_.path() / "folder"));
  EXPECT_EQ(h_.savePicture(0, (scratch_.path() / "none" / "out.jpg").c_str(), info), TagStatus::WriteFailed);
  expectUnchanged();
}

TEST_F(PictureErrors, ClosedHandle) {
  h_.closeFile();
  std::vector<PictureInfo> list;
  PictureInfo info;
  EXPECT_EQ(h_.pictures(list), TagStatus::NotOpen);
  EXPECT_EQ(h_.savePicture(0, (scratch_.path() / "out.jpg").c_str(), info), TagStatus::NotOpen);
  EXPECT_EQ(h_.setPicture(jpegBytes(10), 3, ""), TagStatus::NotOpen);
  EXPECT_EQ(h_.clearPictures(), TagStatus::NotOpen);
  EXPECT_EQ(readBytes(path_), was_);
}

// An existing file at the name is replaced whole, and nothing is left beside it.
TEST_F(PictureErrors, WritingOutReplacesAFileWhole) {
  const fs::path out = scratch_.path() / "out.jpg";
  writeBytes(out, std::vector<char>(5000, 'x'));
  PictureInfo info;
  ASSERT_EQ(h_.savePicture(0, out.c_str(), info), TagStatus::Ok);
  const std::vector<char> written = readBytes(out);
  EXPECT_EQ(std::string(written.begin(), written.end()), toString(jpegBytes(700)));
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace sonomark::test
