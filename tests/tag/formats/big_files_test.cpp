// Files past 2 and 4 GiB, made sparse at test time from the small fixtures:
// the tags and the first and last of the audio, with a hole in between and
// the format's sizes set to match. They must read like the small files, a set
// the library makes in place must stay in place (the file is never copied),
// and a RIFF or AIFF file whose header cannot state its size is never written.
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "ogg_pages.h"
#include "scratch.h"
#include "tag/fs/file_system.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kPast2 = 2 * kGiB + kGiB / 2;  // 2.5 GiB
constexpr std::uint64_t kPast4 = 4 * kGiB + kGiB / 2;  // 4.5 GiB
constexpr std::uint32_t kSaturated = 0xFFFFFFFF;       // a 32-bit size that gave up

// A 32-bit number at `at`, big-endian (MP4, AIFF) or little-endian (RIFF).
std::uint32_t get32(const Bytes& b, std::size_t at, bool bigEndian) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b.at(at + (bigEndian ? i : 3 - i)));
  return v;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; ++i, v >>= 8) b.at(at + (bigEndian ? 3 - i : i)) = static_cast<char>(v & 0xFF);
}
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }
std::uint32_t size32(std::uint64_t n) { return n > kSaturated ? kSaturated : static_cast<std::uint32_t>(n); }

// A big file: `head` at its start, `tail` at its end, zeros (a hole) between.
struct Layout {
  Bytes head, tail;
};

void writeSparse(const fs::path& path, std::uint64_t length, const Layout& layout) {
  std::ofstream(path, std::ios::binary).flush();
  std::unique_ptr<File> file = FileSystem::platform().open(path.native());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->truncate(length));
  ASSERT_TRUE(file->write(0, layout.head.data(), layout.head.size()));
  ASSERT_TRUE(file->write(length - layout.tail.size(), layout.tail.data(), layout.tail.size()));
}

// The offset of the first chunk named `id` in a RIFF (WAV) or FORM (AIFF) file.
std::size_t chunkAt(const Bytes& b, const char* id, bool bigEndian) {
  for (std::size_t at = 12; at + 8 <= b.size();) {
    if (std::memcmp(&b[at], id, 4) == 0) return at;
    const std::uint32_t size = get32(b, at + 4, bigEndian);
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << "no " << id << " chunk";
  return 0;
}

// MP3: the ID3v2 tag and the audio, a hole, then the audio again and the
// ID3v1 tag: the library finds the last frame and ID3v1 from the end.
Layout mp3(const Bytes& b, std::uint64_t) {
  const std::size_t id3v2 = 10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
  const std::size_t id3v1 = b.size() - 128;
  EXPECT_EQ(std::memcmp(&b[id3v1], "TAG", 3), 0);
  Bytes tail = slice(b, id3v2, b.size());
  return {slice(b, 0, id3v1), tail};
}

// FLAC: the metadata and all frames, then the hole; sizes live in STREAMINFO
// as sample counts, so nothing else changes.
Layout flac(const Bytes& b, std::uint64_t) { return {b, {}}; }

// MP4 as ffmpeg writes it: ftyp, free, mdat, moov. The free atom and mdat's
// header become one 64-bit mdat header over the data and the hole, so every
// chunk offset in moov stays true.
Layout m4a(const Bytes& b, std::uint64_t length) {
  const std::size_t ftyp = get32(b, 0, true);
  EXPECT_EQ(std::memcmp(&b[ftyp + 4], "free", 4), 0);
  const std::size_t mdat = ftyp + 8;
  const std::size_t moov = mdat + get32(b, mdat, true);
  Bytes head = slice(b, 0, moov);
  put32(head, ftyp, 1, true);
  std::memcpy(&head[ftyp + 4], "mdat", 4);
  const std::uint64_t largesize = length - (b.size() - moov) - ftyp;
  put32(head, ftyp + 8, static_cast<std::uint32_t>(largesize >> 32), true);
  put32(head, ftyp + 12, static_cast<std::uint32_t>(largesize), true);
  return {head, slice(b, moov, b.size())};
}

// RIFF or FORM: everything up to the end of the audio chunk's data, the hole
// inside that chunk, then the chunks after it. Sizes past 32 bits saturate,
// as recorders write them.
Layout riff(const Bytes& b, std::uint64_t length, const char* audio, bool bigEndian) {
  const std::size_t at = chunkAt(b, audio, bigEndian);
  const std::uint32_t oldSize = get32(b, at + 4, bigEndian);
  const std::size_t after = at + 8 + oldSize + (oldSize & 1);
  Bytes head = slice(b, 0, after);
  put32(head, 4, size32(length - 8), bigEndian);
  put32(head, at + 4, size32(oldSize + (length - b.size())), bigEndian);
  return {head, slice(b, after, b.size())};
}
Layout wav(const Bytes& b, std::uint64_t length) { return riff(b, length, "data", false); }
Layout aiff(const Bytes& b, std::uint64_t length) { return riff(b, length, "SSND", true); }

// Ogg: every page but the last, the hole, then the last page, whose position
// gives the length.
Layout ogg(const Bytes& b, std::uint64_t) {
  const std::vector<OggPage> pages = oggPages(b);
  const std::size_t last = pages.empty() ? 0 : static_cast<std::size_t>(pages.back().offset);
  return {slice(b, 0, last), slice(b, last, b.size())};
}

enum class Saves {
  InPlace,  // after one save of the small file, every set reuses its room
  Refused,  // the format cannot state the size: every set is refused
};

struct BigCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  std::uint64_t length;
  Layout (*layout)(const Bytes&, std::uint64_t);
  Saves saves;
  const char* title;  // as the big file holds it
};

// WAV: every save takes the ID3 chunk out from before the INFO one and adds
// it at the end: a shift of the last few bytes, made in place.
const BigCase kCases[] = {
    {"mp3_2g5", "padded-v1.mp3", "big.mp3", kPast2, mp3, Saves::InPlace, "Small title"},
    {"mp3_4g5", "padded-v1.mp3", "big.mp3", kPast4, mp3, Saves::InPlace, "Small title"},
    {"flac_2g5", "tagged.flac", "big.flac", kPast2, flac, Saves::InPlace, "Small title"},
    {"flac_4g5", "tagged.flac", "big.flac", kPast4, flac, Saves::InPlace, "Small title"},
    {"m4a_2g5", "moov-last.m4a", "big.m4a", kPast2, m4a, Saves::InPlace, "Small title"},
    {"m4a_4g5", "moov-last.m4a", "big.m4a", kPast4, m4a, Saves::InPlace, "Small title"},
    {"wav_2g5", "tone.wav", "big.wav", kPast2, wav, Saves::InPlace, "Small title"},
    {"wav_4g5", "info.wav", "big.wav", kPast4, wav, Saves::Refused, "INFO title"},
    {"aiff_2g5", "tone.aiff", "big.aiff", kPast2, aiff, Saves::InPlace, "Small title"},
    {"aiff_4g5", "tone.aiff", "big.aiff", kPast4, aiff, Saves::Refused, ""},
    {"ogg_2g5", "tone.ogg", "big.ogg", kPast2, ogg, Saves::InPlace, "Small title"},
    {"ogg_4g5", "tone.ogg", "big.ogg", kPast4, ogg, Saves::InPlace, "Small title"},
};

void PrintTo(const BigCase& c, std::ostream* os) { *os << c.label; }

// The small fixture after one save of the title, so the tag has the room and
// the place in the file that later sets of the same size reuse (ID3v2
// padding with ID3v1 at the end, MP4 padding, WAV and AIFF tag chunks at the
// end, Ogg comment pages of that size).
Bytes savedOnce(const ScratchDir& scratch, const BigCase& c) {
  const fs::path small = scratch.copy(c.fixture, std::string("small") + fs::path(c.copyAs).extension().string());
  if (c.saves == Saves::InPlace) {
    TagHandle h;
    EXPECT_TRUE(h.openFile(small.c_str()));
    EXPECT_EQ(h.setText(TagField::Title, "Small title"), TagStatus::Ok);
  }
  Bytes bytes = readBytes(small);
  fs::remove(small);
  return bytes;
}

std::string titleOf(const fs::path& path) {
  TagHandle h;
  if (!h.openFile(path.c_str())) return "<cannot open>";
  std::string title;
  return h.getText(TagField::Title, title) == TagStatus::Ok ? title : "<cannot read>";
}

Bytes readAt(const fs::path& path, std::uint64_t offset, std::size_t n) {
  std::unique_ptr<File> file = FileSystem::platform().open(path.native());
  Bytes out(n);
  if (!file || file->read(offset, out.data(), n) != static_cast<std::int64_t>(n)) return {};
  return out;
}

FileIdentity identityOf(const fs::path& path) {
  FileIdentity id;
  EXPECT_TRUE(FileSystem::platform().identity(path.native(), id));
  return id;
}

class BigFiles : public testing::TestWithParam<BigCase> {};

TEST_P(BigFiles, ReadAndSetInPlaceOrRefuse) {
  const BigCase& c = GetParam();
  ScratchDir scratch;
  const Bytes small = savedOnce(scratch, c);
  const fs::path path = scratch.path() / c.copyAs;
  writeSparse(path, c.length, c.layout(small, c.length));
  ASSERT_EQ(titleOf(path), c.title);

  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  const FileIdentity before = identityOf(path);
  const Bytes head = readAt(path, 0, 64 * 1024);
  const Bytes end = readAt(path, c.length - 64 * 1024, 64 * 1024);
  if (c.saves == Saves::Refused) {
    EXPECT_EQ(h.setText(TagField::Title, "Not written"), TagStatus::SaveFailed);
    EXPECT_EQ(h.setNumber(TagField::Year, 2000), TagStatus::SaveFailed);
    EXPECT_EQ(identityOf(path), before);
    EXPECT_EQ(readAt(path, 0, 64 * 1024), head);
    EXPECT_EQ(readAt(path, c.length - 64 * 1024, 64 * 1024), end);
    EXPECT_EQ(titleOf(path), c.title);
    return;
  }
  // Same length as the title saved before, so the library can reuse its room.
  const std::vector<const char*> titles = {"Large title", "Third title", "Final title"};
  for (const char* next : titles) {
    ASSERT_EQ(h.setText(TagField::Title, next), TagStatus::Ok) << next;
    const FileIdentity after = identityOf(path);
    EXPECT_EQ(after.index, before.index) << "the file was replaced by a copy";
    EXPECT_EQ(after.size, before.size) << next;
    EXPECT_EQ(titleOf(path), next);
  }
}

// An MP3 keeps exactly one ID3v1 tag, at its very end, however often it is set.
TEST(BigFiles, Mp3KeepsOneId3v1AtTheEnd) {
  const BigCase& c = kCases[1];
  ScratchDir scratch;
  const Bytes small = savedOnce(scratch, c);
  const fs::path path = scratch.path() / c.copyAs;
  writeSparse(path, c.length, c.layout(small, c.length));
  TagHandle h;
  ASSERT_TRUE(h.openFile(path.c_str()));
  for (const char* next : {"One", "Two", "Three"}) ASSERT_EQ(h.setText(TagField::Title, next), TagStatus::Ok);
  const Bytes end = readAt(path, c.length - 256, 256);
  ASSERT_EQ(end.size(), 256u);
  EXPECT_EQ(std::string(end.data() + 128, 3), "TAG");
  EXPECT_EQ(std::string(end.data() + 131, 5), "Three");
  EXPECT_NE(std::string(end.data(), 3), "TAG");
  EXPECT_EQ(identityOf(path).size, c.length);
}

INSTANTIATE_TEST_SUITE_P(All, BigFiles, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BigCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
