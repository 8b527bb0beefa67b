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

#ifdef _WIN32
#include <cwctype>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "child_process.h"
#endif

#include "format_cases.h"
#include "image_bytes.h"
#include "scratch.h"
#include "tag/fs/file_system.h"
#include "tag/pictures/image_kind.h"
#include "tag/formats/save_guard.h"
#include "tag/tag_handle.h"
#include "tag/save/file_names.h"

#ifndef _WIN32
namespace sonomark::test {
namespace {
// Where the fsync below records what it syncs, while set.
std::vector<std::string>* syncedNames = nullptr;
}  // namespace
}  // namespace sonomark::test

// Every fsync of this test program comes here, so a test sees the system
// call itself and the file it was made on.
extern "C" int fsync(int fd) {
  if (sonomark::test::syncedNames) {
    char link[64], name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, name, sizeof name - 1);
    sonomark::test::syncedNames->push_back(n > 0 ? std::string(name, static_cast<std::size_t>(n)) : "?");
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
#endif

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

// Another name for `name`, a file or a name not yet taken in the scratch
// folder `dir`; empty, with the reason in `whyNot`, where this system cannot
// make it.
using Respell = fs::path (*)(const fs::path& dir, const fs::path& name, std::string& whyNot);

struct Spelling {
  const char* label;
  Respell respell;
};

void PrintTo(const Spelling& s, std::ostream* os) { *os << s.label; }

fs::path asGiven(const fs::path&, const fs::path& name, std::string&) { return name; }
fs::path throughDot(const fs::path& dir, const fs::path& name, std::string&) { return dir / "." / name.filename(); }
fs::path throughSubAndBack(const fs::path& dir, const fs::path& name, std::string&) {
  fs::create_directory(dir / "sub");
  return dir / "sub" / ".." / name.filename();
}
fs::path relativeToHere(const fs::path&, const fs::path& name, std::string& whyNot) {
  std::error_code error;
  const fs::path relative = fs::relative(name, fs::current_path(), error);
  if (error || relative.empty() || relative.is_absolute()) whyNot = "no relative name from the working folder";
  return relative;
}
fs::path throughLinkedFolder(const fs::path& dir, const fs::path& name, std::string& whyNot) {
  std::error_code error;
  if (!fs::is_symlink(dir / "alias")) fs::create_directory_symlink(dir, dir / "alias", error);
  if (error) whyNot = "this system made no symbolic link to a folder: " + error.message();
  return dir / "alias" / name.filename();
}
fs::path hardLink(const fs::path& dir, const fs::path& name, std::string& whyNot) {
  std::error_code error;
  fs::create_hard_link(name, dir / "hard.mp3", error);
  if (error) whyNot = "this system made no hard link: " + error.message();
  return dir / "hard.mp3";
}
fs::path symbolicLink(const fs::path& dir, const fs::path& name, std::string& whyNot) {
  std::error_code error;
  fs::create_symlink(name, dir / "link.mp3", error);
  if (error) whyNot = "this system made no symbolic link: " + error.message();
  return dir / "link.mp3";
}
#ifdef _WIN32
std::wstring upper(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}
fs::path upperCaseName(const fs::path& dir, const fs::path& name, std::string&) {
  return dir / upper(name.filename().native());
}
fs::path upperCaseFolder(const fs::path& dir, const fs::path& name, std::string&) {
  return fs::path(upper(dir.native())) / name.filename();
}
fs::path forwardSlashes(const fs::path&, const fs::path& name, std::string&) { return name.generic_wstring(); }
#endif

const Spelling kSameEntry[] = {
    {"as_given", asGiven},
    {"through_dot", throughDot},
    {"through_sub_and_back", throughSubAndBack},
    {"relative", relativeToHere},
    {"through_linked_folder", throughLinkedFolder},
#ifdef _WIN32
    {"upper_case_name", upperCaseName},
    {"upper_case_folder", upperCaseFolder},
    {"forward_slashes", forwardSlashes},
#endif
};

class PictureOverAudio : public PictureErrors, public testing::WithParamInterface<Spelling> {};

TEST_P(PictureOverAudio, NeverWritesOverTheAudioFile) {
  std::string whyNot;
  const fs::path name = GetParam().respell(scratch_.path(), path_, whyNot);
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  PictureInfo info;
  EXPECT_EQ(h_.savePicture(0, name.native(), info), TagStatus::TargetIsAudio) << name;
  expectUnchanged();
}

std::vector<Spelling> audioSpellings() {
  std::vector<Spelling> all(std::begin(kSameEntry), std::end(kSameEntry));
  all.push_back({"hard_link", hardLink});
  all.push_back({"symbolic_link", symbolicLink});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Spellings, PictureOverAudio, testing::ValuesIn(audioSpellings()),
                         [](const testing::TestParamInfo<Spelling>& p) { return std::string(p.param.label); });

// A picture at a side file's name, however spelt, would be taken for a
// killed save's by the next open, and removed.
class PictureAtSideName : public PictureErrors, public testing::WithParamInterface<Spelling> {};

TEST_P(PictureAtSideName, NeverWritesAtTheSideFileNames) {
  PictureInfo info;
  for (const PathString& side : {sideFileName(path_.native()), asideFileName(path_.native())}) {
    std::string whyNot;
    const fs::path name = GetParam().respell(scratch_.path(), fs::path(side), whyNot);
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    EXPECT_EQ(h_.savePicture(0, name.native(), info), TagStatus::WriteFailed) << name;
    EXPECT_FALSE(fs::exists(name)) << name;
    EXPECT_FALSE(fs::exists(fs::path(side))) << side;
  }
  expectUnchanged();
  // The next open finds nothing to take for a killed save's.
  h_.closeFile();
  ASSERT_TRUE(h_.openFile(path_.c_str()));
  EXPECT_EQ(readBytes(path_), was_);
}

INSTANTIATE_TEST_SUITE_P(Spellings, PictureAtSideName, testing::ValuesIn(kSameEntry),
                         [](const testing::TestParamInfo<Spelling>& p) { return std::string(p.param.label); });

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

#ifndef _WIN32
// A write-out that syncs syncs the picture's bytes while they are still
// beside the name (else a power loss after the rename can leave the name
// empty), then the folder; one that does not sync makes no sync at all. The
// system calls themselves are seen (see fsync above).
TEST_F(PictureErrors, DurableWriteOutSyncsThePictureBeforeItTakesTheName) {
  const fs::path out = scratch_.path() / "out.jpg";
  const fs::path folder = fs::canonical(scratch_.path());
  for (const bool durable : {true, false}) {
    SCOPED_TRACE(durable ? "durable" : "syncs off");
    writeBytes(out, std::vector<char>(5000, 'x'));
    h_.setDurable(durable);
    std::vector<std::string> synced;
    syncedNames = &synced;
    PictureInfo info;
    const TagStatus status = h_.savePicture(0, out.native(), info);
    syncedNames = nullptr;
    ASSERT_EQ(status, TagStatus::Ok);
    if (!durable) {
      EXPECT_TRUE(synced.empty()) << synced.front();
      continue;
    }
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_EQ(fs::path(synced[0]).parent_path(), folder) << synced[0];
    EXPECT_NE(fs::path(synced[0]).filename(), "out.jpg") << "synced once at the name, not before";
    EXPECT_EQ(fs::path(synced[1]), folder);
  }
}

// A write that fails part way (a disk nearly full; here the process's
// file-size limit, in a child) leaves the file at the name as it was and
// nothing beside it.
TEST_F(PictureErrors, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
  const fs::path out = scratch_.path() / "out.jpg";
  const std::vector<char> old(300, 'x');
  writeBytes(out, old);
  const ChildOutcome child = runInChild(
      [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {500, 500};  // the picture is 700 bytes
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        PictureInfo info;
        return h_.savePicture(0, out.native(), info) == TagStatus::WriteFailed ? 0 : 1;
      },
      std::chrono::seconds(20));
  ASSERT_TRUE(child.finished) << child.what;
  EXPECT_EQ(child.exitCode, 0) << "the write-out did not answer WriteFailed: " << child.what;
  EXPECT_EQ(readBytes(out), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator()), 2);
  expectUnchanged();
}

// A file at the name that the user may not write is left alone, though its
// folder would let a rename replace it. Root may write any file, so the
// write-out runs in a child that is user nobody.
TEST_F(PictureErrors, AFileTheUserMayNotWriteIsLeftAlone) {
  fs::permissions(scratch_.path(), fs::perms::all);  // anyone may add and rename here
  const fs::path theirs = scratch_.path() / "theirs.jpg", fresh = scratch_.path() / "fresh.jpg";
  const std::vector<char> old(300, 'x');
  writeBytes(theirs, old);
  fs::permissions(theirs, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const ChildOutcome child = runInChild(
      [&] {
        if (::geteuid() == 0) return 3;
        PictureInfo info;
        if (h_.savePicture(0, theirs.native(), info) != TagStatus::WriteFailed) return 1;
        // The folder takes a new picture: the refusal was the file's own.
        return h_.savePicture(0, fresh.native(), info) == TagStatus::Ok ? 0 : 2;
      },
      std::chrono::seconds(20), true);
  if (child.exitCode == 126) GTEST_SKIP() << "cannot become an unprivileged user, and root may write any file";
  ASSERT_TRUE(child.finished) << child.what;
  EXPECT_NE(child.exitCode, 1) << "the file the user may not write was replaced";
  EXPECT_NE(child.exitCode, 2) << "a new picture in the folder failed";
  EXPECT_EQ(child.exitCode, 0) << child.what;
  EXPECT_EQ(readBytes(theirs), old);
  EXPECT_EQ(fs::exists(fresh), child.exitCode == 0);
  expectUnchanged();
}
#endif

}  // namespace
}  // namespace sonomark::test
