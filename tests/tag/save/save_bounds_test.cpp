// A save's bounds, each one byte either side: the tail a shift moves in place
// rather than by rewriting the file (at most 1 MiB and an eighth of the
// file), and how far a save may grow the file before it is refused.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>

#include "faulty_file_system.h"
#include "scratch.h"
#include "tag/formats/save_guard.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

void put32le(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) b[at + i] = static_cast<char>(v & 0xFF);
}

void appendChunk(Bytes& b, const char* id, const Bytes& data, bool pad = true) {
  const std::size_t at = b.size();
  b.resize(at + 8);
  std::memcpy(&b[at], id, 4);
  put32le(b, at + 4, data.size());
  b.insert(b.end(), data.begin(), data.end());
  if (pad && data.size() % 2) b.push_back('\0');
}

// A silent 16-bit mono WAV of `length` bytes: fmt, data, an ID3 chunk, then
// an unknown chunk that makes the last `tail` bytes. A set takes the ID3
// chunk out (the library removes a tag chunk and adds it anew at the end),
// which shifts exactly that tail. The last chunk goes without its pad byte
// when odd, as the library reads it, so the tail can be any length.
Bytes wavWithTail(std::uint64_t length, std::uint64_t tail) {
  TagLib::ID3v2::Tag id3;
  id3.setTitle("Old");
  const TagLib::ByteVector rendered = id3.render();
  Bytes tag(rendered.data(), rendered.data() + rendered.size());
  if (tag.size() % 2) tag.push_back('\0');

  Bytes fmt(16, '\0');
  const unsigned char format[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};  // PCM, 8 kHz
  std::memcpy(fmt.data(), format, sizeof format);
  const std::uint64_t fixed = 12 + (8 + fmt.size()) + 8 + (8 + tag.size());
  EXPECT_GE(length, fixed + tail);
  EXPECT_EQ((length - fixed - tail) % 2, 0u) << "the audio must stay whole samples";
  EXPECT_GE(tail, 8u);

  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  b.reserve(length);
  appendChunk(b, "fmt ", fmt);
  appendChunk(b, "data", Bytes(length - fixed - tail, '\0'));
  appendChunk(b, "ID3 ", tag);
  appendChunk(b, "xtra", Bytes(tail - 8, 'x'), false);
  put32le(b, 4, b.size() - 8);
  EXPECT_EQ(b.size(), length);
  return b;
}

enum class Path { InPlace, Rewrite };

struct TailCase {
  const char* label;
  std::uint64_t length;  // of the whole file
  std::uint64_t tail;    // after the ID3 chunk
  Path path;
};

// The first three rows are large enough that the eighth allows more than
// 1 MiB, so only the size decides; the last two are small enough that only
// the eighth does.
const TailCase kTails[] = {
    {"tail_at_the_cap", 10 * kMiB, 1 * kMiB, Path::InPlace},
    {"tail_one_past_the_cap", 10 * kMiB + 1, 1 * kMiB + 1, Path::Rewrite},
    {"long_tail", 20 * kMiB, 2 * kMiB, Path::Rewrite},
    {"tail_an_eighth", 512 * kKiB, 64 * kKiB, Path::InPlace},
    {"tail_one_past_an_eighth", 512 * kKiB + 1, 64 * kKiB + 1, Path::Rewrite},
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.label; }

bool logged(const std::vector<std::string>& log, const std::string& prefix) {
  for (const std::string& e : log) {
    if (e.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class ShiftedTail : public testing::TestWithParam<TailCase> {};

TEST_P(ShiftedTail, MovesInPlaceUpToTheCapAndTheShareElseRewrites) {
  const TailCase& c = GetParam();
  ScratchDir scratch;
  const fs::path path = scratch.path() / "song.wav";
  writeBytes(path, wavWithTail(c.length, c.tail));
  const AudioSignature audio = audioSignature(path);
  ASSERT_TRUE(audio.valid);

  FaultyFileSystem logging;
  {
    TagHandle h(logging);
    ASSERT_TRUE(h.openFile(path.c_str()));
    logging.arm(0);
    ASSERT_EQ(h.setText(TagField::Title, "A title longer than the old one"), TagStatus::Ok);
  }
  const std::vector<std::string>& log = logging.log();
  if (c.path == Path::InPlace) {
    EXPECT_FALSE(logged(log, "replace ")) << "the file was rewritten";
    EXPECT_TRUE(logged(log, "file write"));
    EXPECT_TRUE(logged(log, "createSide ")) << "a moved tail needs its record";
  } else {
    EXPECT_TRUE(logged(log, "replace side1")) << "the tail was moved in place";
  }

  TagHandle check;
  ASSERT_TRUE(check.openFile(path.c_str()));
  std::string title;
  ASSERT_EQ(check.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, "A title longer than the old one");
  EXPECT_EQ(audioSignature(path), audio);
  // Its body and its name: nothing else in the file holds an 'x'.
  const Bytes after = readBytes(path);
  EXPECT_EQ(static_cast<std::uint64_t>(std::count(after.begin(), after.end(), 'x')), c.tail - 8 + 1)
      << "the unknown chunk did not survive whole";
}

INSTANTIATE_TEST_SUITE_P(Wav, ShiftedTail, testing::ValuesIn(kTails),
                         [](const testing::TestParamInfo<TailCase>& p) { return std::string(p.param.label); });

// `length` bytes that hold nothing: what a file's length is after a save,
// without the memory.
class SizedStream final : public TagLib::IOStream {
 public:
  explicit SizedStream(TagLib::offset_t length) : length_(length) {}
  TagLib::FileName name() const override { return "sized"; }
  TagLib::ByteVector readBlock(size_t length) override {
    const TagLib::offset_t n = std::min<TagLib::offset_t>(static_cast<TagLib::offset_t>(length),
                                                          std::max<TagLib::offset_t>(length_ - position_, 0));
    position_ += n;
    return TagLib::ByteVector(static_cast<unsigned int>(n), '\0');
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, TagLib::offset_t, size_t) override {}
  void removeBlock(TagLib::offset_t, size_t) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(TagLib::offset_t offset, Position p) override {
    position_ = (p == Beginning ? 0 : p == Current ? position_ : length_) + offset;
  }
  TagLib::offset_t tell() const override { return position_; }
  TagLib::offset_t length() override { return length_; }
  void truncate(TagLib::offset_t) override {}

 private:
  TagLib::offset_t length_;
  TagLib::offset_t position_ = 0;
};

struct GrowthCase {
  const char* label;
  std::uint64_t before;  // the file's length before the save
  unsigned title, comment;
  std::uint64_t written;  // characters the set wrote in other keys
  std::uint64_t room;     // what the save may add: 64 KiB, 8 bytes a character, a 64th of the file
};

const GrowthCase kGrowth[] = {
    {"empty_tag_small_file", 0, 0, 0, 0, 64 * kKiB},
    {"text_counts_eight_bytes_a_character", 1000, 300, 700, 0, 64 * kKiB + 8 * 1000 + 1000 / 64},
    {"a_64th_of_the_file_rounded_down", 64 * kMiB + 63, 0, 0, 0, 64 * kKiB + kMiB},
    {"all_three", 3 * kMiB + 5, 40, 2, 0, 64 * kKiB + 8 * 42 + (3 * kMiB + 5) / 64},
    {"other_keys_count_as_the_fields_do", 1000, 0, 0, 77006, 64 * kKiB + 8 * 77006 + 1000 / 64},
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.label; }

class GrowthBound : public testing::TestWithParam<GrowthCase> {};

TEST_P(GrowthBound, FitsAtTheRoomAndNotOneByteMore) {
  const GrowthCase& c = GetParam();
  TagLib::ID3v2::Tag tag;
  tag.setTitle(TagLib::String(std::string(c.title, 't')));
  tag.setComment(TagLib::String(std::string(c.comment, 'c')));
  tag.setYear(2001);  // numbers take no room of their own
  const auto before = static_cast<TagLib::offset_t>(c.before);
  for (const std::uint64_t extra : {c.room, c.room + 1}) {
    SCOPED_TRACE("grown by " + std::to_string(extra));
    SizedStream stream(static_cast<TagLib::offset_t>(c.before + extra));
    TagLib::TrueAudio::File file(&stream, false);
    EXPECT_EQ(savedSizeFits(file, before, fieldValues(tag), c.written), extra == c.room);
  }
}

INSTANTIATE_TEST_SUITE_P(All, GrowthBound, testing::ValuesIn(kGrowth),
                         [](const testing::TestParamInfo<GrowthCase>& p) { return std::string(p.param.label); });

// A RIFF file states its length less 8 in 32 bits: a save may end exactly
// there, however much room the growth bound leaves.
TEST(GrowthBound, RiffFitsItsSizeFieldAndNotOneByteMore) {
  constexpr std::uint64_t kMost = std::uint64_t{UINT32_MAX} + 8;
  const TagLib::ID3v2::Tag tag;
  for (const std::uint64_t length : {kMost, kMost + 1}) {
    SCOPED_TRACE(length);
    SizedStream stream(static_cast<TagLib::offset_t>(length));
    TagLib::RIFF::WAV::File file(&stream, false);
    EXPECT_EQ(savedSizeFits(file, static_cast<TagLib::offset_t>(length), tag), length == kMost);
  }
}

}  // namespace
}  // namespace sonomark::test
