// A save killed at any of its write-side calls (the process ends there, as
// when the host is killed): the audio survives, at most the one known side
// file stays beside it, and the next open removes that file and leaves every
// tag the file carries old, or every tag new (an ordered save may have cut
// the ID3v1 off), with a RIFF or FORM size that matches the file. Each row
// also names the way its save must go, checked on a counting run, so the
// rows keep exercising the paths they are meant for.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include "image_bytes.h"
#include "killing_file_system.h"
#include "scratch.h"
#include "tag/save/fnv1a.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

// How the copy is made ready before the save that is killed.
enum class Prep {
  Handle,    // the old comment set through a TagHandle (an MP3 then has ID3v2 and ID3v1)
  Id3v1,     // MP3: ID3v2 and ID3v1 written by the library itself
  Ape,       // MP3: ID3v2 and APEv2 written by the library itself
  Untagged,  // as it comes: the killed save is the file's first
  WavPack,   // WavPack: APEv2 and ID3v1 written by the library itself
};

struct KillCase {
  const char* label;
  const char* fixture;  // null: a PCM WAV long enough to shift its tail in place, made here
  const char* copyAs;
  Prep prep;
  const char* before;  // the old comment (none when Untagged)
  const char* after;   // the new one; null: `afterLength` letters
  std::size_t afterLength;
  bool durable;
  SavePath path;
  bool split;  // the record's writes are two or more: some kill falls between them
  // Non-zero: the killed save embeds a front cover of this many bytes
  // instead of setting the comment, which keeps its old text.
  std::size_t pictureSize = 0;
};

const char kOld[] = "Old comment";
const char kNew[] = "New comment";
// Alike in their first 30 characters, all an ID3v1 comment holds: the
// ID3v1 tag's bytes stay as they are.
const char kOldLong[] = "Same first thirty, ID3v1 sees: old";
const char kNewLong[] = "Same first thirty, ID3v1 sees: new";
// Longer than kOld: an Ogg comment packet takes it in its padding.
const char kNewLonger[] = "New comment, a little longer";

constexpr bool kDurable = true, kSplit = true;

// The engine writes only the bytes that differ: a same-length set is one
// write when they lie within one 512-byte sector, and anything more is
// recorded first (durable) or ordered (not durable). A tag that outgrows its
// room moves a short tail in place (at most 1 MiB and 1/8 of the file) or
// rewrites the file.
const KillCase kCases[] = {
    // Only the COMM frame's text differs, a few bytes in the file's first sector.
    {"mp3_in_place", "padded.mp3", "song.mp3", Prep::Handle, kOldLong, kNewLong, 0, kDurable, SavePath::InPlace, false},
    // ID3v2 at the start and ID3v1 at the end: two places.
    {"mp3_id3v1", "padded.mp3", "song.mp3", Prep::Id3v1, kOld, kNew, 0, kDurable, SavePath::InPlaceWithRecord, kSplit},
    // Not durable: the old ID3v1 is cut off first and the new one appended last instead.
    {"mp3_id3v1_not_durable", "padded.mp3", "song.mp3", Prep::Id3v1, kOld, kNew, 0, !kDurable, SavePath::InPlaceOrdered,
     false},
    // ID3v2 at the start, APEv2 (and the new ID3v1 after it) at the end.
    {"mp3_ape", "padded.mp3", "song.mp3", Prep::Ape, kOld, kNew, 0, kDurable, SavePath::InPlaceWithRecord, kSplit},
    // Past the padding: the audio after the tag moves, nearly all the file.
    {"mp3_rewrite", "padded.mp3", "song.mp3", Prep::Handle, kOld, nullptr, 40000, kDurable, SavePath::Rewrite, false},
    // The Vorbis comment's text, within the first page.
    {"flac_in_place", "tagged.flac", "song.flac", Prep::Handle, kOld, kNew, 0, kDurable, SavePath::InPlace, false},
    {"flac_rewrite", "tagged.flac", "song.flac", Prep::Handle, kOld, nullptr, 40000, kDurable, SavePath::Rewrite,
     false},
    // moov first: the audio after it moves.
    {"m4a_rewrite", "tone.m4a", "song.m4a", Prep::Handle, kOld, nullptr, 40000, kDurable, SavePath::Rewrite, false},
    // moov last, its ilst outgrowing its padding at the end of the file: the
    // sizes of the atoms around it and the appended bytes, several places.
    {"m4a_moov_last", "moov-last.m4a", "song.m4a", Prep::Handle, kOld, nullptr, 2000, kDurable,
     SavePath::InPlaceWithRecord, kSplit},
    // The comment shares its page with the setup header; the audio after
    // both is a few short pages: one shifting write, across pages.
    {"ogg_shift", "tone.ogg", "song.ogg", Prep::Handle, kOld, nullptr, 40000, kDurable, SavePath::InPlaceWithRecord,
     false},
    // The first save padded the comment packet: a comment of another length
    // keeps the packet's length, and the page's checksum and the comment lie
    // in the file's first sector.
    {"ogg_in_place", "tone.ogg", "song.ogg", Prep::Handle, kOld, kNewLonger, 0, kDurable, SavePath::InPlace, false},
    {"opus_in_place", "tone.opus", "song.opus", Prep::Handle, kOld, kNewLonger, 0, kDurable, SavePath::InPlace, false},
    {"spx_in_place", "tone.spx", "song.spx", Prep::Handle, kOld, kNewLonger, 0, kDurable, SavePath::InPlace, false},
    {"oga_flac_in_place", "flac.oga", "song.oga", Prep::Handle, kOld, kNewLonger, 0, kDurable, SavePath::InPlace,
     false},
    // The ASF header's padding object takes the longer comment: the comment
    // and the objects after it, past the first sector.
    {"asf_in_place", "tone.asf", "song.asf", Prep::Handle, kOld, kNewLonger, 0, kDurable, SavePath::InPlaceWithRecord,
     false},
    // Within the padding, but past the first sector: one recorded write.
    {"ogg_in_place_recorded", "tone.ogg", "song.ogg", Prep::Handle, kOld, nullptr, 700, kDurable,
     SavePath::InPlaceWithRecord, false},
    // The APE tag grows by a few bytes and moves the ID3v1 tag after it:
    // one shifting write within one sector, recorded all the same.
    {"wv_shift_one_sector", "tone.wv", "song.wv", Prep::WavPack, kOld, kNewLonger, 0, kDurable,
     SavePath::InPlaceWithRecord, false},
    // The ID3 chunk after 200 KB of audio outgrowing its padding: the RIFF
    // size, and the chunk grown at the end.
    {"wav_shift", nullptr, "song.wav", Prep::Handle, kOld, nullptr, 3000, kDurable, SavePath::InPlaceWithRecord,
     kSplit},
    // INFO before the audio, which moves.
    {"wav_rewrite", "info.wav", "song.wav", Prep::Handle, kOld, nullptr, 40000, kDurable, SavePath::Rewrite, false},
    // A first save: the header's size, and chunks appended at the old end.
    {"wav_first_save", "tone.wav", "song.wav", Prep::Untagged, nullptr, kNew, 0, kDurable, SavePath::InPlaceWithRecord,
     kSplit},
    {"aiff_first_save", "tone.aif", "song.aif", Prep::Untagged, nullptr, kNew, 0, kDurable, SavePath::InPlaceWithRecord,
     kSplit},
    // Pictures: a cover that outgrows the ID3v2 padding moves the audio.
    {"mp3_picture_rewrite", "padded.mp3", "song.mp3", Prep::Handle, kOld, nullptr, 0, kDurable, SavePath::Rewrite,
     false, 40000},
    {"flac_picture_rewrite", "tagged.flac", "song.flac", Prep::Handle, kOld, nullptr, 0, kDurable, SavePath::Rewrite,
     false, 40000},
    // moov first: the cover grows it, the audio moves and its offsets change.
    {"m4a_picture_rewrite", "tone.m4a", "song.m4a", Prep::Handle, kOld, nullptr, 0, kDurable, SavePath::Rewrite, false,
     40000},
    {"ogg_picture_shift", "tone.ogg", "song.ogg", Prep::Handle, kOld, nullptr, 0, kDurable, SavePath::InPlaceWithRecord,
     false, 40000},
    // The cover's chunk and the tail after it: one write across sectors, recorded.
    {"wav_picture_shift", nullptr, "song.wav", Prep::Handle, kOld, nullptr, 0, kDurable, SavePath::InPlaceWithRecord,
     false, 300},
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.label; }

std::string before(const KillCase& c) { return c.before ? c.before : ""; }
std::string after(const KillCase& c) {
  if (c.pictureSize) return before(c);
  return c.after ? c.after : std::string(c.afterLength, 'n');
}

// The killed save's change.
TagStatus change(TagHandle& h, const KillCase& c) {
  if (c.pictureSize) return h.setPicture(jpegBytes(c.pictureSize), 3, "");
  return h.setText(TagField::Comment, after(c).c_str());
}

// The file's pictures: how many, and each one's size and a hash of its bytes.
std::string pictureState(const fs::path& path) {
  const std::vector<char> bytes = readBytes(path);
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
  const TagLib::FileRef ref(&stream, false);
  if (ref.isNull()) return "unreadable";
  const auto pictures = ref.file()->complexProperties("PICTURE");
  std::string out = std::to_string(pictures.size());
  for (const auto& picture : pictures) {
    const TagLib::ByteVector data = picture.value("data").value<TagLib::ByteVector>();
    const std::uint64_t h = fnv1a(data.data(), data.size());
    out += " " + std::to_string(data.size()) + ":" + std::to_string(h);
  }
  return out;
}

// 8 kHz mono 16-bit PCM, `samples` long, a sawtooth.
void writeLongWav(const fs::path& path, std::uint32_t samples) {
  std::vector<char> b;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) b.push_back(static_cast<char>(v & 0xFF));
  };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  const std::uint32_t data = samples * 2;
  tag("RIFF");
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(8000, 4);
  put(16000, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(data, 4);
  for (std::uint32_t i = 0; i < samples; ++i) put((i * 400) & 0xFFFF, 2);
  writeBytes(path, b);
}

// What each tag of the file says the comment is, by the tag's kind: the
// state the file is in, as far as the save goes.
using TagState = std::map<std::string, std::string>;

TagState tagState(const fs::path& path) {
  const std::vector<char> bytes = readBytes(path);
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
  TagState s;
  auto add = [&](const char* kind, const TagLib::Tag* t) { s[kind] = t->comment().to8Bit(true); };
  const std::string ext = path.extension().string();
  if (ext == ".mp3") {
    TagLib::MPEG::File f(&stream);
    if (f.hasID3v2Tag()) add("ID3v2", f.ID3v2Tag());
    if (f.hasID3v1Tag()) add("ID3v1", f.ID3v1Tag());
    if (f.hasAPETag()) add("APE", f.APETag());
  } else if (ext == ".flac") {
    TagLib::FLAC::File f(&stream);
    if (f.hasXiphComment()) add("Xiph", f.xiphComment());
    if (f.hasID3v2Tag()) add("ID3v2", f.ID3v2Tag());
    if (f.hasID3v1Tag()) add("ID3v1", f.ID3v1Tag());
  } else if (ext == ".wav") {
    TagLib::RIFF::WAV::File f(&stream);
    if (f.hasID3v2Tag()) add("ID3v2", f.ID3v2Tag());
    if (f.hasInfoTag()) add("INFO", f.InfoTag());
  } else if (ext == ".aif") {
    TagLib::RIFF::AIFF::File f(&stream);
    if (f.hasID3v2Tag()) add("ID3v2", f.tag());
  } else if (ext == ".wv") {
    TagLib::WavPack::File f(&stream);
    if (f.hasAPETag()) add("APE", f.APETag());
    if (f.hasID3v1Tag()) add("ID3v1", f.ID3v1Tag());
  } else if (ext == ".m4a") {
    TagLib::MP4::File f(&stream);
    if (f.hasMP4Tag()) add("MP4", f.tag());
  } else if (ext == ".ogg") {
    TagLib::Ogg::Vorbis::File f(&stream);
    if (f.isValid()) add("Xiph", f.tag());
  } else if (ext == ".asf") {
    TagLib::ASF::File f(&stream);
    if (f.isValid()) add("ASF", f.tag());
  } else if (ext == ".opus") {
    TagLib::Ogg::Opus::File f(&stream);
    if (f.isValid()) add("Xiph", f.tag());
  } else if (ext == ".spx") {
    TagLib::Ogg::Speex::File f(&stream);
    if (f.isValid()) add("Xiph", f.tag());
  } else if (ext == ".oga") {
    TagLib::Ogg::FLAC::File f(&stream);
    if (f.isValid()) add("Xiph", f.tag());
  } else {
    ADD_FAILURE() << "no reader for " << ext;
  }
  return s;
}

// True when every tag in `s` holds `text` (an ID3v1 tag as much of it as it has room for).
bool holds(const TagState& s, const std::string& text) {
  for (const auto& [kind, value] : s) {
    if (kind == "ID3v1" ? value.empty() || text.rfind(value, 0) != 0 : value != text) return false;
  }
  return true;
}

std::string describe(const TagState& s) {
  std::string out;
  for (const auto& [kind, value] : s) out += kind + "=\"" + value.substr(0, 40) + "\" ";
  return out.empty() ? "no tag" : out;
}

// A file as far as the save goes: its tags and its length.
struct FileState {
  TagState tags;
  std::uintmax_t length = 0;
  std::string pictures;
};

FileState fileState(const fs::path& path) { return {tagState(path), fs::file_size(path), pictureState(path)}; }

// True when `now` is the file before the save or after it. An ordered save
// cuts the old ID3v1 off before its other writes and appends the new one
// last: killed between, the file has the other tags, old or new, and is
// shorter by just that tag (a hidden tag left in place would be junk after
// the audio).
bool oldOrNew(const FileState& now, const FileState& was, const FileState& will, bool ordered) {
  auto same = [&](const FileState& s) {
    return now.tags == s.tags && now.length == s.length && now.pictures == s.pictures;
  };
  auto cutOff = [&](const FileState& s) {
    TagState without = s.tags;
    return ordered && without.erase("ID3v1") && now.tags == without && now.length == s.length - 128 &&
           now.pictures == s.pictures;
  };
  return same(was) || same(will) || cutOff(was) || cutOff(will);
}

std::string describe(const FileState& s) {
  return describe(s.tags) + "pictures " + s.pictures + " (" + std::to_string(s.length) + " bytes)";
}

// Empty when the file's RIFF or FORM header states its length, else what is wrong.
std::string sizeFieldError(const fs::path& path) {
  const std::vector<char> b = readBytes(path);
  const std::string ext = path.extension().string();
  if (ext != ".wav" && ext != ".aif") return "";
  if (b.size() < 12) return "too short";
  auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
  const std::uint32_t stated = ext == ".wav" ? byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24
                                             : byte(7) | byte(6) << 8 | byte(5) << 16 | byte(4) << 24;
  if (stated + 8ull == b.size()) return "";
  return "header states " + std::to_string(stated + 8ull) + " bytes, the file has " + std::to_string(b.size());
}

fs::path prepare(const ScratchDir& scratch, const KillCase& c) {
  fs::path path = scratch.path() / c.copyAs;
  if (c.fixture) {
    path = scratch.copy(c.fixture, c.copyAs);
  } else {
    writeLongWav(path, 100000);
  }
  switch (c.prep) {
    case Prep::Handle: {
      TagHandle h;
      EXPECT_TRUE(h.openFile(path.c_str()));
      EXPECT_EQ(h.setText(TagField::Comment, c.before), TagStatus::Ok);
      break;
    }
    case Prep::Id3v1:
    case Prep::Ape: {
      TagLib::MPEG::File f(path.c_str());
      f.ID3v2Tag(true)->setComment(TagLib::String(c.before, TagLib::String::UTF8));
      TagLib::Tag* other = c.prep == Prep::Id3v1 ? static_cast<TagLib::Tag*>(f.ID3v1Tag(true)) : f.APETag(true);
      other->setComment(TagLib::String(c.before, TagLib::String::UTF8));
      const int tags =
          TagLib::MPEG::File::ID3v2 | (c.prep == Prep::Id3v1 ? TagLib::MPEG::File::ID3v1 : TagLib::MPEG::File::APE);
      EXPECT_TRUE(f.save(tags, TagLib::File::StripOthers));
      break;
    }
    case Prep::WavPack: {
      TagLib::WavPack::File f(path.c_str());
      f.APETag(true)->setComment(TagLib::String(c.before, TagLib::String::UTF8));
      f.ID3v1Tag(true)->setComment(TagLib::String(c.before, TagLib::String::UTF8));
      EXPECT_TRUE(f.save());
      break;
    }
    case Prep::Untagged:
      break;
  }
  return path;
}

void save(const fs::path& path, const KillCase& c, int killAt) {
  KillingFileSystem fs(killAt);
  TagHandle h(fs);
  if (!c.durable) h.setDurable(false);
  if (!h.openFile(path.c_str())) std::_Exit(2);
  change(h, c);
  std::_Exit(1);  // not killed: the count was wrong
}

class KilledSave : public testing::TestWithParam<KillCase> {};

TEST_P(KilledSave, LeavesTheOldOrTheNewTagAndNothingTheNextOpenKeeps) {
  const KillCase& c = GetParam();
  std::vector<std::string> log;
  FileState was, will;
  {
    ScratchDir scratch;
    const fs::path path = prepare(scratch, c);
    was = fileState(path);
    KillingFileSystem counting(0);
    TagHandle h(counting);
    if (!c.durable) h.setDurable(false);
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(change(h, c), TagStatus::Ok);
    log = counting.log();
    h.closeFile();
    will = fileState(path);
    EXPECT_EQ(sizeFieldError(path), "") << "after the whole save";
  }
  std::string calls;
  for (const std::string& call : log) calls += call + "; ";
  ASSERT_EQ(savePathName(savePathOf(log)), std::string(savePathName(c.path))) << calls;
  ASSERT_TRUE(holds(was.tags, before(c))) << describe(was.tags);
  ASSERT_TRUE(holds(will.tags, after(c))) << describe(will.tags);
  ASSERT_TRUE(was.tags != will.tags || was.pictures != will.pictures);
  const std::vector<int> between = killsBetweenRecordedWrites(log);
  EXPECT_EQ(!between.empty(), c.split) << calls;

  for (int k = 1; k <= static_cast<int>(log.size()); ++k) {
    const bool recorded = std::find(between.begin(), between.end(), k) != between.end();
    SCOPED_TRACE("killed before write-side call " + std::to_string(k) + " of " + std::to_string(log.size()) + " (" +
                 log[k - 1] + (recorded ? ", between two recorded writes)" : ")"));
    ScratchDir scratch;
    const fs::path path = prepare(scratch, c);
    const AudioSignature audio = audioSignature(path);
    const fs::path target = killTarget(path);
    EXPECT_EXIT(save(target, c, k), testing::ExitedWithCode(0), "");

    std::size_t beside = 0;
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
      if (entry.path() == path) continue;
      EXPECT_EQ(entry.path().filename().string(), "." + path.filename().string() + ".sonomark");
      ++beside;
    }
    EXPECT_LE(beside, 1u);
    if (recorded) {
      EXPECT_EQ(beside, 1u) << "the record is still beside the file";
    }

    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    std::string got;
    ASSERT_EQ(h.getText(TagField::Comment, got), TagStatus::Ok);
    EXPECT_TRUE(got == before(c) || got == after(c)) << got.substr(0, 40);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1)
        << "the next open removes what the killed save left";
    h.closeFile();
    EXPECT_EQ(audioSignature(path), audio);
    const FileState now = fileState(path);
    EXPECT_TRUE(oldOrNew(now, was, will, c.path == SavePath::InPlaceOrdered))
        << "now: " << describe(now) << "\nold: " << describe(was) << "\nnew: " << describe(will);
    EXPECT_EQ(sizeFieldError(path), "");
  }
}

INSTANTIATE_TEST_SUITE_P(All, KilledSave, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KillCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
