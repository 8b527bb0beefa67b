// Room in an Ogg stream's comment packet: the first set that changes the
// packet's length pads it, and later sets that fit keep its length, so the
// header pages keep their sizes and numbers and the audio pages are not
// written; a set that outgrows the padding rewrites once and pads again.
// Over the four codecs the library reads in Ogg.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "killing_file_system.h"
#include "ogg_pages.h"
#include "scratch.h"
#include "tag/formats/ogg_room.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

struct OggCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  unsigned int commentPacket;
  unsigned int before;  // bytes of the packet before the comment
  bool framing;         // a framing byte follows the comment
};

const OggCase kCases[] = {
    {"vorbis", "tone.ogg", "song.ogg", 1, 7, true},
    {"opus", "tone.opus", "song.opus", 1, 8, false},
    {"speex", "tone.spx", "song.spx", 1, 0, true},
    {"flac", "flac.oga", "song.oga", 1, 4, false},
    {"flac_last", "flac-last-comment.oga", "song.oga", 1, 4, false},  // the comment is the last block
};

void PrintTo(const OggCase& c, std::ostream* os) { *os << c.label; }

// The padding after the comment in the file's comment packet, as the
// library reads the file; -1 when it does not open, -2 when a FLAC block's
// stated length is not the packet's.
long long paddingOf(const fs::path& path, const OggCase& c) {
  const std::vector<char> bytes = readBytes(path);
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
  std::unique_ptr<TagLib::Ogg::File> file;
  const std::string ext = path.extension().string();
  if (ext == ".ogg") file = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream);
  if (ext == ".opus") file = std::make_unique<TagLib::Ogg::Opus::File>(&stream);
  if (ext == ".spx") file = std::make_unique<TagLib::Ogg::Speex::File>(&stream);
  if (ext == ".oga") file = std::make_unique<TagLib::Ogg::FLAC::File>(&stream);
  auto* comment = file && file->isValid() ? dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()) : nullptr;
  if (!comment) return -1;
  const TagLib::ByteVector packet = file->packet(c.commentPacket);
  // A FLAC block states its length, padding included: readers skip by it.
  if (ext == ".oga" && (packet.size() < 4 || packet.toUInt(1, 3, true) != packet.size() - 4)) return -2;
  return static_cast<long long>(packet.size()) - c.before - comment->render(c.framing).size();
}

// One set through a counting file system: the way it went, or Nothing when
// the set failed. (Whether a set that moves the stream rewrites the file or
// shifts it in place depends on the share of the file it moves: these
// files are tiny, so the tests look at the length for those.)
SavePath setTitle(const fs::path& path, const std::string& title) {
  KillingFileSystem counting(0);
  TagHandle h(counting);
  if (!h.openFile(path.c_str()) || h.setText(TagField::Title, title.c_str()) != TagStatus::Ok) return SavePath::Nothing;
  return savePathOf(counting.log());
}

std::string titleOf(const fs::path& path) {
  TagHandle h;
  std::string t = "?";
  if (!h.openFile(path.c_str()) || h.getText(TagField::Title, t) != TagStatus::Ok) return "?";
  return t;
}

// The bytes from the first audio page on.
std::vector<char> audioBytes(const std::vector<char>& b) {
  const std::uint64_t at = oggAudioStart(oggPages(b));
  return at ? std::vector<char>(b.begin() + static_cast<std::ptrdiff_t>(at), b.end()) : std::vector<char>();
}

void expectPagesWhole(const std::vector<char>& b) {
  bool whole = false;
  for (const OggPage& p : oggPages(b, &whole)) EXPECT_TRUE(p.crcRight) << "page at " << p.offset;
  EXPECT_TRUE(whole) << "the file is not a sequence of pages";
}

class OggRoom : public testing::TestWithParam<OggCase> {};

TEST_P(OggRoom, FirstSetPadsLaterSetsStayInPlaceOutgrowingPadsAgain) {
  const OggCase& c = GetParam();
  ScratchDir scratch;
  const fs::path path = scratch.copy(c.fixture, c.copyAs);
  // Longer than any padding the encoder left (opusenc leaves some): this
  // first set must move the stream and pad.
  const std::uint64_t made = fs::file_size(path);
  const std::size_t first = 2000;
  ASSERT_NE(setTitle(path, std::string(first, 'f')), SavePath::Nothing);
  EXPECT_GT(fs::file_size(path), made + first);
  EXPECT_EQ(paddingOf(path, c), oggRoomFor(made));
  const std::vector<char> padded = readBytes(path);
  const std::vector<OggPage> pages = oggPages(padded);
  const std::vector<char> audio = audioBytes(padded);
  ASSERT_FALSE(audio.empty());
  expectPagesWhole(padded);

  // Longer and shorter in turn, up to nearly all of the room.
  const std::size_t longer[] = {40, 3, 200, 12, 700, 1, 300, 999, 64, 25};
  for (const std::size_t more : longer) {
    const std::size_t n = first + more;
    SCOPED_TRACE("title of " + std::to_string(n));
    const std::string title(n, 'a' + static_cast<char>(n % 26));
    const SavePath way = setTitle(path, title);
    EXPECT_TRUE(way == SavePath::InPlace || way == SavePath::InPlaceWithRecord) << savePathName(way);
    const std::vector<char> now = readBytes(path);
    EXPECT_EQ(now.size(), padded.size());
    EXPECT_EQ(oggPages(now), pages) << "the pages moved or were numbered anew";
    EXPECT_TRUE(audioBytes(now) == audio) << "the audio pages were written";
    expectPagesWhole(now);
    EXPECT_EQ(titleOf(path), title);
  }

  // Past the room: the stream moves once, with fresh room after the longer comment.
  const std::uint64_t before = fs::file_size(path);
  const std::string outgrown(first + oggRoomFor(made) + 100, 'z');
  ASSERT_NE(setTitle(path, outgrown), SavePath::Nothing);
  EXPECT_GT(fs::file_size(path), before + 100);
  EXPECT_EQ(paddingOf(path, c), oggRoomFor(before));
  EXPECT_EQ(titleOf(path), outgrown);
  expectPagesWhole(readBytes(path));
  const std::vector<char> grown = readBytes(path);
  const SavePath after = setTitle(path, "Short again");
  EXPECT_TRUE(after == SavePath::InPlace || after == SavePath::InPlaceWithRecord) << savePathName(after);
  EXPECT_EQ(fs::file_size(path), grown.size());
  EXPECT_TRUE(audioBytes(readBytes(path)) == audioBytes(grown));
}

// A comment that shrinks a long way leaves at most the kept share of
// padding: past it the packet is cut back to fresh room.
TEST_P(OggRoom, FarTooMuchPaddingIsCutBack) {
  const OggCase& c = GetParam();
  ScratchDir scratch;
  const fs::path path = scratch.copy(c.fixture, c.copyAs);
  const std::string huge(oggRoomKeptMost(0) + 5000, 'h');
  ASSERT_NE(setTitle(path, huge), SavePath::Nothing);
  const std::uint64_t big = fs::file_size(path);
  ASSERT_NE(setTitle(path, "Small"), SavePath::Nothing);
  EXPECT_LT(fs::file_size(path), big - oggRoomKeptMost(0));
  EXPECT_EQ(paddingOf(path, c), oggRoomFor(big));
  EXPECT_EQ(titleOf(path), "Small");
}

// A comment packet that, with the Vorbis setup header after it, is too long
// for one page (the page writer then splits both into pages of 8 KiB) but
// alone fits in one (which the writer makes of it next time): the save that
// grows it must settle the layout, or the set after it moves the stream.
TEST_P(OggRoom, ACommentOverSeveralPagesSettlesInOneSave) {
  const OggCase& c = GetParam();
  ScratchDir scratch;
  const fs::path path = scratch.copy(c.fixture, c.copyAs);
  ASSERT_NE(setTitle(path, std::string(62000, 'l')), SavePath::Nothing);
  const std::vector<char> grown = readBytes(path);
  const SavePath way = setTitle(path, std::string(61990, 'm'));
  EXPECT_TRUE(way == SavePath::InPlace || way == SavePath::InPlaceWithRecord) << savePathName(way);
  const std::vector<char> now = readBytes(path);
  EXPECT_EQ(now.size(), grown.size());
  EXPECT_EQ(oggPages(now), oggPages(grown));
  expectPagesWhole(now);
}

// opusenc pads its comment packet: a first set that fits in that padding
// is written in place, the stream keeping its length.
TEST(OggRoomMade, PaddingTheEncoderLeftIsUsed) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tone.opus", "song.opus");
  const OggCase opus = kCases[1];
  const long long left = paddingOf(path, opus);
  ASSERT_GT(left, 100) << "the fixture's encoder no longer pads";
  const std::uintmax_t made = fs::file_size(path);
  const SavePath way = setTitle(path, "A title the encoder's padding takes");
  EXPECT_TRUE(way == SavePath::InPlace || way == SavePath::InPlaceWithRecord) << savePathName(way);
  EXPECT_EQ(fs::file_size(path), made);
  EXPECT_LT(paddingOf(path, opus), left);
}

// However big the file, the room stays at 4 KiB: every set re-renders and
// checksums the whole padded page. The file is made sparse at test time:
// every page but the last, a hole, then the last page.
TEST_P(OggRoom, RoomOnABigFileIsFourKiB) {
  const OggCase& c = GetParam();
  ScratchDir scratch;
  const std::vector<char> small = readBytes(fixturePath(c.fixture));
  const std::vector<OggPage> pages = oggPages(small);
  ASSERT_GE(pages.size(), 2u);
  const std::uint64_t last = pages.back().offset;
  constexpr std::uint64_t kLength = 20 * 1000 * 1000;
  const fs::path path = scratch.path() / c.copyAs;
  {
    std::ofstream out(path, std::ios::binary);
    out.write(small.data(), static_cast<std::streamsize>(last));
    out.seekp(static_cast<std::streamoff>(kLength - (small.size() - last)));
    out.write(small.data() + last, static_cast<std::streamsize>(small.size() - last));
  }
  ASSERT_EQ(fs::file_size(path), kLength);
  ASSERT_NE(setTitle(path, std::string(2000, 'b')), SavePath::Nothing);
  EXPECT_EQ(paddingOf(path, c), 4 * 1024);
  EXPECT_EQ(titleOf(path), std::string(2000, 'b'));
}

// The comment block that is the last of the metadata keeps the last-block
// flag through sets that grow, fit and shrink the packet: without it a
// reader takes the first audio packet for one more block, and the next set
// fails.
TEST(OggFlacLastComment, EverySetKeepsTheLastBlockFlag) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("flac-last-comment.oga", "song.oga");
  auto head = [&] {
    const std::vector<char> bytes = readBytes(path);
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
    TagLib::Ogg::FLAC::File file(&stream);
    const TagLib::ByteVector packet = file.packet(1);
    return packet.isEmpty() ? -1 : static_cast<int>(static_cast<unsigned char>(packet[0]));
  };
  ASSERT_EQ(head(), 0x84) << "the fixture's comment is no longer the last block";
  for (const std::string& title : {std::string(3000, 'g'), std::string("Fits"), std::string(9000, 'o')}) {
    SCOPED_TRACE("title of " + std::to_string(title.size()));
    ASSERT_NE(setTitle(path, title), SavePath::Nothing);
    EXPECT_EQ(head(), 0x84);
    EXPECT_EQ(titleOf(path), title);
  }
}

// Opus binary data after the comments (its first byte's low bit set) is
// kept as it was by every set, and no padding goes after it.
TEST(OpusBinaryData, EverySetKeepsItAsItWas) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tone.opus", "song.opus");
  const char kExtra[] =
      "\x01"
      "binary data \x00\xFF\x7F kept";
  const TagLib::ByteVector extra(kExtra, sizeof kExtra - 1);
  // Made in memory: the library's own file stream is never written here.
  {
    const std::vector<char> bytes = readBytes(path);
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
    TagLib::Ogg::Opus::File file(&stream);
    ASSERT_TRUE(file.isValid());
    file.setPacket(1, TagLib::ByteVector("OpusTags", 8) + file.tag()->render(false) + extra);
    ASSERT_TRUE(file.TagLib::Ogg::File::save());
    const TagLib::ByteVector* made = stream.data();
    writeBytes(path, std::vector<char>(made->begin(), made->end()));
  }
  // The comment packet as the file holds it, and the comment rendered anew.
  auto packetAndComment = [&](TagLib::ByteVector& packet, TagLib::ByteVector& comment) {
    const std::vector<char> bytes = readBytes(path);
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
    TagLib::Ogg::Opus::File file(&stream);
    if (!file.isValid()) return false;
    packet = file.packet(1);
    comment = TagLib::ByteVector("OpusTags", 8) + file.tag()->render(false);
    return true;
  };
  TagLib::ByteVector packet, comment;
  ASSERT_TRUE(packetAndComment(packet, comment));
  ASSERT_EQ(packet, comment + extra);
  for (const std::string& title : {std::string(2000, 'f'), std::string("Short"), std::string(5000, 'l')}) {
    SCOPED_TRACE("title of " + std::to_string(title.size()));
    ASSERT_NE(setTitle(path, title), SavePath::Nothing);
    ASSERT_TRUE(packetAndComment(packet, comment));
    EXPECT_EQ(packet, comment + extra);
    EXPECT_EQ(titleOf(path), title);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, OggRoom, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OggCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
