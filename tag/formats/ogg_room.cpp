// The comment packet of an Ogg stream, built here with its padding and handed
// to the library's page writer (Ogg::File::save), in place of each format's
// own save, which builds the packet at its exact size.
#include "tag/formats/ogg_room.h"

#include <algorithm>

#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace sonomark {
namespace {

// The room: enough for dozens of text edits, more on files whose rewrite
// costs more. Capped because every set re-renders and checksums the whole
// page: with 16 KiB a set on a 200 MB Opus file cost 2.3 times one on a
// 2 MB file (69 against 29 us, syncs off); with 4 KiB, 1.06.
constexpr std::uint32_t kRoomBase = 1024;
constexpr std::uint64_t kRoomShare = 1000;
constexpr std::uint32_t kRoomMost = 4 * 1024;
// Padding kept as it is (mutagen's own, 10 KiB plus 1%, always is); above,
// a shrunken comment's packet is cut back.
constexpr std::uint64_t kKeptBase = 64 * 1024;
constexpr std::uint64_t kKeptShare = 100;

constexpr unsigned int kFlacCommentBlock = 4;
constexpr unsigned int kFlacLastBlock = 0x80;
constexpr std::uint64_t kFlacBlockMost = 0xFFFFFF;
// A FLAC stream's metadata blocks are one packet each; this many are looked
// through for the comment before giving up.
constexpr unsigned int kFlacPacketsMost = 64;

// Where the comment structure that starts at `at` (vendor, count, fields)
// ends in `data`; 0 when it runs past the end.
std::uint64_t commentEnd(const TagLib::ByteVector& data, std::uint64_t at) {
  auto field = [&](std::uint64_t& pos) {
    if (pos + 4 > data.size()) return false;
    pos += 4 + static_cast<std::uint64_t>(data.toUInt(static_cast<unsigned int>(pos), false));
    return pos <= data.size();
  };
  if (!field(at) || at + 4 > data.size()) return 0;
  const std::uint64_t count = data.toUInt(static_cast<unsigned int>(at), false);
  at += 4;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!field(at)) return 0;
  }
  return at;
}

// The packet holding a FLAC stream's comment block; 0 when there is none
// (packet 0 always holds the stream header).
unsigned int flacCommentPacket(TagLib::Ogg::File& file) {
  // Since FLAC 1.1.1 packet 0 carries the stream info; before, packet 1 did.
  unsigned int i = file.packet(0).startsWith("fLaC") ? 2 : 1;
  for (; i < kFlacPacketsMost; ++i) {
    const TagLib::ByteVector block = file.packet(i);
    if (block.isEmpty()) return 0;
    const auto head = static_cast<unsigned char>(block[0]);
    if ((head & 0x7F) == kFlacCommentBlock) return i;
    if (head & kFlacLastBlock) return 0;
  }
  return 0;
}

// A comment packet: what goes before the comment, the comment, and bytes of
// the old packet that must follow it as they were.
struct Packet {
  unsigned int index = 1;
  TagLib::ByteVector bytes;    // the header and the comment
  TagLib::ByteVector kept;     // follows the comment, never padded after
  bool flacBlock = false;      // bytes 1-3 state the length that follows
  unsigned char flacHead = 0;  // the block's first byte (its type, the last-block flag)
};

// Opus keeps binary data after the comment when its first byte's low bit is
// set; zeros are padding.
TagLib::ByteVector opusExtra(const TagLib::ByteVector& old) {
  const std::uint64_t end = commentEnd(old, 8);
  if (end == 0 || end >= old.size() || !(static_cast<unsigned char>(old[static_cast<unsigned int>(end)]) & 1)) {
    return TagLib::ByteVector();
  }
  return old.mid(static_cast<unsigned int>(end));
}

// The new comment packet of `file`; false when it is none of the four kinds.
bool buildPacket(TagLib::File& file, Packet& p, TagLib::ByteVector& old) {
  if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(&file); f && f->tag()) {
    p.bytes = TagLib::ByteVector("\x03vorbis", 7) + f->tag()->render(true);  // padding after the framing bit
    old = f->packet(1);
    return true;
  }
  if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(&file); f && f->tag()) {
    p.bytes = TagLib::ByteVector("OpusTags", 8) + f->tag()->render(false);
    old = f->packet(1);
    p.kept = opusExtra(old);
    return true;
  }
  if (auto* f = dynamic_cast<TagLib::Ogg::Speex::File*>(&file); f && f->tag()) {
    p.bytes = f->tag()->render(true);
    old = f->packet(1);
    return true;
  }
  if (auto* f = dynamic_cast<TagLib::Ogg::FLAC::File*>(&file); f && f->tag()) {
    p.index = flacCommentPacket(*f);
    if (p.index == 0) return false;
    old = f->packet(p.index);
    p.flacBlock = true;
    p.flacHead = static_cast<unsigned char>((static_cast<unsigned char>(old[0]) & kFlacLastBlock) | kFlacCommentBlock);
    p.bytes = TagLib::ByteVector(4, '\0') + f->tag()->render(false);
    return true;
  }
  return false;
}

// The length the new packet takes: the old one when the comment fits in it
// without leaving too much padding, else the comment with fresh room.
std::uint64_t packetLength(std::uint64_t needed, std::uint64_t old, std::uint64_t fileLength, bool padded) {
  if (!padded) return needed;
  if (needed <= old && old - needed <= oggRoomKeptMost(fileLength)) return old;
  return needed + oggRoomFor(fileLength);
}

}  // namespace

std::uint32_t oggRoomFor(std::uint64_t length) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kRoomBase + length / kRoomShare, kRoomMost));
}

std::uint64_t oggRoomKeptMost(std::uint64_t length) { return kKeptBase + length / kKeptShare; }

std::optional<bool> saveOggKeepingRoom(TagLib::File& file) {
  Packet p;
  TagLib::ByteVector old;
  if (!buildPacket(file, p, old)) return std::nullopt;
  auto& ogg = static_cast<TagLib::Ogg::File&>(file);
  if (file.readOnly()) return false;
  const std::uint64_t needed = p.bytes.size() + p.kept.size();
  const std::uint64_t length =
      packetLength(needed, old.size(), static_cast<std::uint64_t>(file.length()), p.kept.isEmpty());
  if (p.flacBlock && length - 4 > kFlacBlockMost) return false;
  TagLib::ByteVector packet = p.bytes + p.kept;
  packet.resize(static_cast<unsigned int>(length), '\0');
  if (p.flacBlock) {
    const TagLib::ByteVector size = TagLib::ByteVector::fromUInt(static_cast<unsigned int>(length - 4));
    packet[0] = static_cast<char>(p.flacHead);
    for (int i = 1; i < 4; ++i) packet[i] = size[i];
  }
  ogg.setPacket(p.index, packet);
  if (!ogg.TagLib::Ogg::File::save()) return false;
  if (length == old.size()) return true;
  // A new length may leave the pages laid out as the page writer would not
  // lay out the same packets again (one packet over several pages it would
  // merge into one): written a second time, the layout is the one every
  // later save of this length keeps.
  ogg.setPacket(p.index, packet);
  return ogg.TagLib::Ogg::File::save();
}

}  // namespace sonomark
