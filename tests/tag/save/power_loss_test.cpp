// A power loss at any moment of a set: the set's disk calls are recorded,
// every state a crash can leave is made in a folder of its own (all of
// them, or a fixed-seed sample when there are too many), and the next open
// must find a file that opens, whose tags all read the old value or all the
// new one, whose audio and size field are whole, with nothing left beside
// it, and which holds the new value whenever the set had returned success.
//
// By default a bounded number of states per case; SONOMARK_POWER_LOSS_FULL=1
// (tools/power_loss.sh) takes far more and adds figures for saves with
// durability off. See docs/power-loss.md.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "crash_states.h"
#include "ogg_pages.h"
#include "scratch.h"
#include "tag/save/fnv1a.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

// Unset, empty and exactly "0" mean the bounded run; other values, even "00", turn the full one
// on.
bool fullRun() {
  const char* v = std::getenv("SONOMARK_POWER_LOSS_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}

// Fixed and printed after each case, so that a sampled run can be repeated with the same states.
constexpr std::uint64_t kSeed = 1;
std::size_t stateLimit() { return fullRun() ? 20000 : 1000; }

std::string extensionOf(const std::string& name) { return fs::path(name).extension().string(); }

// ---- What a file holds ---------------------------------------------------

// The tags a file carries, by kind, each as its whole property map in text.
using Readings = std::map<std::string, std::string>;

// A missing tag reads as "(none)", which keeps it apart from a tag that is present but has no
// properties.
std::string text(const TagLib::Tag* tag) { return tag ? tag->properties().toString().to8Bit(true) : "(none)"; }

// Parses the bytes in memory, with the library's reading of audio properties switched off. A kind
// of tag the file lacks gets no entry, which lets damageOf tell a lost tag from an emptied one. A
// file that does not parse gives one "file" entry, so it compares unequal to the readings of a
// good file instead of stopping the test.
Readings readingsOf(const std::string& ext, const std::vector<char>& bytes) {
  TagLib::ByteVector data(bytes.data(), static_cast<unsigned int>(bytes.size()));
  TagLib::ByteVectorStream stream(data);
  Readings r;
  auto invalid = [&] { return Readings{{"file", "(does not parse)"}}; };
  if (ext == ".mp3") {
    TagLib::MPEG::File f(&stream, false);
    if (!f.isValid()) return invalid();
    if (f.hasID3v2Tag()) r["ID3v2"] = text(f.ID3v2Tag());
    if (f.hasID3v1Tag()) r["ID3v1"] = text(f.ID3v1Tag());
    if (f.hasAPETag()) r["APE"] = text(f.APETag());
  } else if (ext == ".wav") {
    TagLib::RIFF::WAV::File f(&stream, false);
    if (!f.isValid()) return invalid();
    if (f.hasID3v2Tag()) r["ID3v2"] = text(f.ID3v2Tag());
    if (f.hasInfoTag()) r["INFO"] = text(f.InfoTag());
  } else if (ext == ".flac") {
    TagLib::FLAC::File f(&stream, false);
    if (!f.isValid()) return invalid();
    if (f.hasXiphComment()) r["Xiph"] = text(f.xiphComment());
    if (f.hasID3v2Tag()) r["ID3v2"] = text(f.ID3v2Tag());
  } else if (ext == ".ogg") {
    TagLib::Ogg::Vorbis::File f(&stream, false);
    if (!f.isValid()) return invalid();
    r["Xiph"] = text(f.tag());
  } else if (ext == ".m4a") {
    TagLib::MP4::File f(&stream, false);
    if (!f.isValid()) return invalid();
    if (f.hasMP4Tag()) r["ilst"] = text(f.tag());
  } else {
    ADD_FAILURE() << "no reader for " << ext;
  }
  return r;
}

// The caller must make sure that four bytes exist at `at`. The cast matters where char is signed:
// a byte such as 0xF0 would otherwise be sign-extended and set all the higher bits.
std::uint32_t le32(const std::vector<char>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint32_t be32(const std::vector<char>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
// Bounds are checked here, so callers may probe close to the end of a short file.
bool has(const std::vector<char>& b, std::size_t at, const char* tag) {
  const std::size_t n = std::strlen(tag);
  return at + n <= b.size() && std::memcmp(b.data() + at, tag, n) == 0;
}

// A checksum of the audio's bytes, found by walking the container; none
// when the layout cannot be walked.
std::optional<std::uint64_t> audioChecksum(const std::string& ext, const std::vector<char>& b) {
  if (ext == ".wav") {
    // The chunks start after the 12 bytes of "RIFF", the size and "WAVE".
    for (std::size_t at = 12; at + 8 <= b.size();) {
      const std::uint64_t size = le32(b, at + 4);
      if (has(b, at, "data")) {
        // A data chunk that claims more than the file holds gives no checksum, which damageOf then
        // sees as differing from the expected one.
        if (at + 8 + size > b.size()) return std::nullopt;
        return fnv1a(b.data() + at + 8, static_cast<std::size_t>(size));
      }
      // Chunks are padded to an even length, and the size field leaves the pad byte out: a chunk
      // of size 5 takes 8 + 5 + 1 = 14 bytes.
      at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return std::nullopt;
  }
  if (ext == ".mp3") {
    std::size_t from = 0, to = b.size();
    if (has(b, 0, "ID3") && b.size() >= 10) {
      std::size_t size = 0;
      // An ID3v2 size holds seven bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257. With the
      // 10-byte header the audio then starts at 267, or at 277 when the flag says that a footer
      // follows.
      for (int i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(b[static_cast<std::size_t>(i)]) & 0x7f);
      from = 10 + size + ((b[5] & 0x10) ? 10 : 0);
    }
    // The ID3v1 tag has to come off first, because an APE tag sits in front of it and its footer
    // is looked for in the last 32 bytes of what remains.
    if (to >= 128 && has(b, to - 128, "TAG")) to -= 128;
    if (to >= 32 && has(b, to - 32, "APETAGEX")) {
      // The footer's size counts the items and itself; a flag tells of a header too.
      const std::size_t size = le32(b, to - 32 + 12) + ((le32(b, to - 32 + 20) & 0x80000000u) ? 32 : 0);
      if (size > to) return std::nullopt;
      to -= size;
    }
    // In a file cut short, the leading tag can claim to reach past the audio's end; the
    // subtraction below would then wrap.
    if (from > to) return std::nullopt;
    return fnv1a(b.data() + from, to - from);
  }
  if (ext == ".flac") {
    if (!has(b, 0, "fLaC")) return std::nullopt;
    for (std::size_t at = 4; at + 4 <= b.size();) {
      const bool last = static_cast<unsigned char>(b[at]) & 0x80;
      // The first header byte holds the last-block flag and the block type; the mask leaves the
      // 24-bit length. The flag is read before `at` moves on, and the audio is all that follows
      // the last block.
      const std::size_t size = (be32(b, at) & 0xffffff);
      at += 4 + size;
      if (last) return at <= b.size() ? std::optional(fnv1a(b.data() + at, b.size() - at)) : std::nullopt;
    }
    return std::nullopt;
  }
  if (ext == ".ogg") {
    // The pages after the one that ends the third packet (the Vorbis
    // headers): their payloads and positions, not their numbers or CRCs.
    bool whole = false;
    const std::vector<OggPage> pages = oggPages(b, &whole);
    if (!whole) return std::nullopt;
    std::uint64_t h = kFnv1aStart;
    int packets = 0;
    for (const OggPage& p : pages) {
      if (packets >= 3) {
        h = fnv1a(b.data() + p.offset + 6, 8, h);
        h = fnv1a(b.data() + p.offset + p.header, static_cast<std::size_t>(p.size - p.header), h);
      }
      // Counted after the hashing, so the page that ends the third packet is itself left out and
      // hashing starts with the next one.
      packets += p.packetsEnded;
    }
    return packets >= 3 ? std::optional(h) : std::nullopt;
  }
  if (ext == ".m4a") {
    for (std::size_t at = 0; at + 8 <= b.size();) {
      std::uint64_t size = be32(b, at);
      std::size_t header = 8;
      // A size of 1 means that the real size follows as 64 bits, making the header 16 bytes; a
      // size of 0 means that the box runs to the end of the file.
      if (size == 1 && at + 16 <= b.size()) {
        size = (std::uint64_t{be32(b, at + 8)} << 32) | be32(b, at + 12);
        header = 16;
      } else if (size == 0) {
        size = b.size() - at;
      }
      // Also keeps the walk moving: an accepted box is at least 8 bytes long, so `at` grows on
      // each turn. A size of 1 with no room for the long form ends here too, as 1 is less than 8.
      if (size < header || at + size > b.size()) return std::nullopt;
      if (has(b, at + 4, "mdat")) return fnv1a(b.data() + at + header, static_cast<std::size_t>(size - header));
      at += static_cast<std::size_t>(size);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// A RIFF or FORM file states its own length less 8 at offset 4.
bool sizeFieldHolds(const std::vector<char>& b) {
  // The sum is made in 64 bits so that a size field near the 32-bit limit does not wrap. The WAV
  // made by writeLongWav states 264,636 and is 264,644 bytes long.
  if (has(b, 0, "RIFF")) return b.size() >= 8 && le32(b, 4) + std::uint64_t{8} == b.size();
  if (has(b, 0, "FORM")) return b.size() >= 8 && be32(b, 4) + std::uint64_t{8} == b.size();
  return true;
}

// ---- Checking one state --------------------------------------------------

struct Expected {
  std::string target;  // the file's name in its folder
  Readings before, after;
  std::optional<std::uint64_t> audio;
  AudioSignature signature;
};

// `audio` comes from the bytes before the set, but the signature is read from the file at `path`
// as it stands at the call, so that file must still be there.
Expected expectedOf(const fs::path& path, const std::vector<char>& before, const std::vector<char>& after) {
  Expected e;
  e.target = path.filename().string();
  const std::string ext = extensionOf(e.target);
  e.before = readingsOf(ext, before);
  e.after = readingsOf(ext, after);
  e.audio = audioChecksum(ext, before);
  e.signature = audioSignature(path);
  return e;
}

// The kinds of damage the next open finds in `state`; empty when whole.
std::set<std::string> damageOf(const Expected& e, const CrashState& state) {
  std::set<std::string> damage;
  ScratchDir dir;
  for (const auto& [name, bytes] : state.files) writeBytes(dir.path() / name, bytes);
  const fs::path path = dir.path() / e.target;
  {
    // The open comes before the checks, and the handle is gone before the folder is listed, so
    // everything below judges what the open left behind, not the raw crash state.
    TagHandle handle;
    if (!handle.openFile(path.c_str())) damage.insert("does not open");
  }
  std::set<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    // Files that the state itself brought along count too if they are still there after the open.
    if (entry.path().filename() != e.target) left.insert(entry.path().filename().string());
  }
  if (!left.empty()) damage.insert("left beside");
  if (!fs::exists(path)) {
    damage.insert("file gone");
    return damage;
  }
  const std::vector<char> bytes = readBytes(path);
  const std::string ext = extensionOf(e.target);
  const Readings r = readingsOf(ext, bytes);
  if (r == e.before) {
    // The old value is a fair outcome until the set has returned success; from then on it is a
    // lost save. The new value is accepted at either time.
    if (state.afterReturn) damage.insert("rolled back");
  } else if (r != e.after) {
    // Kinds are gathered from all three readings, so that a tag present in only one of them is
    // still compared, with "(absent)" standing in elsewhere.
    std::set<std::string> kinds;
    for (const Readings* m : {&e.before, &e.after, &r}) {
      for (const auto& kv : *m) kinds.insert(kv.first);
    }
    auto at = [](const Readings& m, const std::string& k) {
      const auto it = m.find(k);
      return it == m.end() ? std::string("(absent)") : it->second;
    };
    bool neither = false, lost = false;
    // Each kind is judged alone first. If ID3v2 reads new and ID3v1 reads old, each matches one
    // side, so neither flag is set and the fault is that the tags disagree.
    for (const std::string& k : kinds) {
      const std::string v = at(r, k);
      if (v != at(e.before, k) && v != at(e.after, k)) neither = true;
      if (!r.count(k) && e.before.count(k) && e.after.count(k)) lost = true;
    }
    // A lost tag also reads as neither old nor new, since "(absent)" matches no real value, so the
    // more exact name has to be tested first.
    damage.insert(lost ? "tag lost" : neither ? "tag neither old nor new" : "tags disagree");
  }
  if (!sizeFieldHolds(bytes)) damage.insert("size field");
  // Two independent looks at the audio: the checksum from the walk above and the signature taken
  // from the file. A layout that can no longer be walked has no checksum and so counts as changed.
  if (audioChecksum(ext, bytes) != e.audio || !(audioSignature(path) == e.signature)) damage.insert("audio changed");
  return damage;
}

// `damaged` counts states and `kinds` counts findings: a state with two kinds of damage adds one
// to `damaged` and one to each kind, so the kinds may add up to more.
struct Tally {
  CrashStateCount count;
  std::size_t damaged = 0;
  std::map<std::string, std::size_t> kinds;
  std::map<std::string, std::string> examples;  // kind -> the first state that showed it
};

Tally checkAll(const Recording& rec, const Expected& e, CrashModel model, std::size_t limit) {
  Tally t;
  t.count = forEachCrashState(rec, model, limit, kSeed, [&](const CrashState& s) {
    const std::set<std::string> damage = damageOf(e, s);
    if (damage.empty()) return;
    ++t.damaged;
    for (const std::string& kind : damage) {
      // The index creates a missing counter at 0, so the value before the increment tells whether
      // this is the kind's first state, the one kept as the example.
      if (t.kinds[kind]++ == 0) {
        t.examples[kind] = "crash after " + std::to_string(s.crashAfter) + " of " + std::to_string(rec.ops.size()) +
                           " calls: " + s.persisted;
      }
    }
  });
  return t;
}

// Gives, for instance, "audio changed 2, tag lost 1", in the map's alphabetical order, or "-" when
// no damage was found.
std::string kindsText(const Tally& t) {
  std::string out;
  for (const auto& [kind, n] : t.kinds) out += (out.empty() ? "" : ", ") + kind + " " + std::to_string(n);
  return out.empty() ? "-" : out;
}

void printRow(const std::string& label, CrashModel model, const Tally& t) {
  std::printf("%-34s %-8s %7zu%s %8zu  %s\n", label.c_str(), modelName(model), t.count.states,
              t.count.sampled ? "*" : " ", t.damaged, kindsText(t).c_str());
}

// ---- The cases -----------------------------------------------------------

struct Case {
  const char* name;
  const char* fixture;  // null: a long PCM WAV made here
  TagField field;
  const char* oldValue;  // set first, so the file has one; null: none
  std::string newValue;
  // How an MP3 gets its old title: by a set of ours (which adds an ID3v1
  // tag), or by the library alone, with or without ID3v1.
  enum class Mp3 { Ours, Id3v2Only, WithId3v1 } mp3 = Mp3::Ours;
};

// A mono 16-bit PCM WAV of `seconds` of a tone: long enough that an edit of
// tags after its audio shifts a tail that stays in place.
void writeLongWav(const fs::path& path, int seconds) {
  // Three seconds make 132,300 samples and 264,600 bytes of data.
  const std::uint32_t rate = 44100, samples = rate * static_cast<std::uint32_t>(seconds), dataSize = samples * 2;
  std::vector<char> b;
  // Takes exactly four characters without the terminator, which is why "fmt " carries its space.
  auto put = [&](const char* s) { b.insert(b.end(), s, s + 4); };
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto put16 = [&](std::uint16_t v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>(v >> 8));
  };
  put("RIFF");
  // The 36 is what follows the size field besides the samples: 4 for "WAVE", 8 + 16 for the fmt
  // chunk and 8 for the data header.
  put32(36 + dataSize);
  put("WAVE");
  put("fmt ");
  put32(16);
  // The format fields in order: PCM, one channel, the rate, bytes per second, bytes per frame and
  // bits per sample. A change to the sample width or channel count has to alter several of them
  // together.
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  put("data");
  put32(dataSize);
  for (std::uint32_t i = 0; i < samples; ++i) {
    // The value goes through a signed 16-bit type first, so negative samples are stored in two's
    // complement: -1 becomes ff ff.
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / rate))));
  }
  writeBytes(path, b);
}

// Leaves the case's file in `dir` with its old value set, and returns its path. None of this is
// recorded, as record() starts its log later.
fs::path prepare(const ScratchDir& dir, const Case& c) {
  fs::path path;
  if (c.fixture) {
    path = dir.copy(c.fixture);
  } else {
    path = dir.path() / "long.wav";
    writeLongWav(path, 3);
  }
  if (c.mp3 != Case::Mp3::Ours) {
    TagLib::MPEG::File f(path.c_str());
    // This branch uses `oldValue` unchecked, so a case with an `mp3` other than Ours must give
    // one. The `true` creates the tag when the file has none.
    f.ID3v2Tag(true)->setTitle(c.oldValue);
    if (c.mp3 == Case::Mp3::WithId3v1) f.ID3v1Tag(true)->setTitle(c.oldValue);
    const int tags = c.mp3 == Case::Mp3::WithId3v1 ? TagLib::MPEG::File::AllTags : TagLib::MPEG::File::ID3v2;
    // StripOthers removes the tag types not named in `tags`, so an Id3v2Only file really has no
    // ID3v1 tag. DoNotDuplicate keeps the library from copying values between the two, so each tag
    // holds only what was set above.
    EXPECT_TRUE(f.save(tags, TagLib::File::StripOthers, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
  } else if (c.oldValue) {
    TagHandle h;
    EXPECT_TRUE(h.openFile(path.c_str()));
    EXPECT_EQ(h.setText(c.field, c.oldValue), TagStatus::Ok);
  }
  return path;
}

struct Recorded {
  Recording rec;
  Expected expected;
  bool ok = false;
};

// Prepares the case in `dir` and records its set.
Recorded record(const ScratchDir& dir, const Case& c, bool durable) {
  Recorded out;
  const fs::path path = prepare(dir, c);
  // Read after the old value is in place and before the handle opens the file: these are the bytes
  // that a crash may fall back to.
  const std::vector<char> before = readBytes(path);
  // Declared outside the block so that it outlives the handle that uses it; the recording is taken
  // only once the handle is gone.
  RecordingFileSystem recorder;
  {
    TagHandle h(recorder);
    h.setDurable(durable);
    EXPECT_TRUE(h.openFile(path.c_str()));
    // Started after the open, so the log holds the set's calls and not those of opening the file.
    recorder.start(dir.path());
    out.ok = h.setText(c.field, c.newValue.c_str()) == TagStatus::Ok;
    // Only a success is marked. It is what later makes an old value count as rolled back.
    if (out.ok) recorder.returned();
  }
  out.rec = recorder.recording();
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(out.rec.problems.empty()) << out.rec.problems.front();
  out.expected = expectedOf(path, before, readBytes(path));
  return out;
}

// The running numbers keep the text from being one repeated block, and the last resize trims it to
// exactly `n` characters.
std::string longText(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) s += "comment " + std::to_string(i) + " ";
  s.resize(n);
  return s;
}

// "Old title" and "New title" are both nine characters, which is what the same-length cases rest
// on. The growing comments and the 40,000 characters force the tag to take more room, and the
// untagged WAV has no old value at all.
const Case kCases[] = {
    {"mp3 title in place, ID3v2 only", "padded.mp3", TagField::Title, "Old title", "New title, a little longer",
     Case::Mp3::Id3v2Only},
    {"mp3 title with ID3v1", "padded.mp3", TagField::Title, "Old title", "New title", Case::Mp3::WithId3v1},
    {"flac same-length title", "tagged.flac", TagField::Title, "Old title", "New title"},
    {"ogg same-length title", "tone.ogg", TagField::Title, "Old title", "New title"},
    {"m4a growing comment, moov last", "moov-last.m4a", TagField::Comment, "old", longText(300)},
    {"long wav growing comment", nullptr, TagField::Comment, "old", longText(3000)},
    {"untagged wav first save", "tone.wav", TagField::Comment, nullptr, "first comment"},
    {"flac rewrite (40,000 characters)", "tagged.flac", TagField::Comment, "short", longText(40000)},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PowerLoss : public testing::TestWithParam<Case> {};

TEST_P(PowerLoss, NoStateIsDamaged) {
  const Case& c = GetParam();
  const std::size_t limit = stateLimit();
  const bool full = fullRun();
  std::printf("%-34s %-8s %8s %8s  %s\n", "case", "model", "states", "damaged", "kinds of damage");
  for (const bool durable : {true, false}) {
    // An ordinary run stops after the durable pass. Saves with durability off are only measured,
    // and only in a full run.
    if (!durable && !full) break;
    // A new folder for each pass, because the set before it has already changed its copy of the
    // file.
    ScratchDir dir;
    const Recorded r = record(dir, c, durable);
    ASSERT_TRUE(r.ok) << "the set failed";
    // Guards against a hollow pass. If the set changed no tag, a state could never be caught
    // between old and new, and if the audio was not found, two missing checksums would compare as
    // equal.
    ASSERT_NE(r.expected.before, r.expected.after) << "the set changed no tag";
    ASSERT_TRUE(r.expected.audio) << "cannot find the audio of " << c.name;
    ASSERT_EQ(audioChecksum(extensionOf(r.expected.target), readBytes(dir.path() / r.expected.target)),
              r.expected.audio);
    const std::string label = std::string(c.name) + (durable ? "" : " (durable off)");
    // Both models replay the same recording: the weak one lets unsynced writes persist in any
    // subset, the ordered one only as a prefix of the log.
    for (const CrashModel model : {CrashModel::Weak, CrashModel::Ordered}) {
      const Tally t = checkAll(r.rec, r.expected, model, limit);
      printRow(label, model, t);
      // With durability off, damage is printed in the row above but does not fail the test.
      if (!durable) continue;
      EXPECT_EQ(t.damaged, 0u) << modelName(model) << ": " << kindsText(t);
      for (const auto& [kind, example] : t.examples) std::printf("    %s, e.g. %s\n", kind.c_str(), example.c_str());
    }
    std::printf("  calls:");
    for (const DiskOp& op : r.rec.ops) std::printf(" [%s]", op.describe().c_str());
    std::printf("\n");
  }
  std::printf("  (* sampled with seed %llu, at most %zu states per model; else every state)\n",
              static_cast<unsigned long long>(kSeed), limit);
}

// Test names may hold only letters, digits and underscores, so "mp3 title in place, ID3v2 only"
// becomes mp3_title_in_place__ID3v2_only. Two cases must not become alike this way.
INSTANTIATE_TEST_SUITE_P(Cases, PowerLoss, testing::ValuesIn(kCases), [](const testing::TestParamInfo<Case>& p) {
  std::string n;
  for (const char c : std::string(p.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
});

// ---- The generator on small logs ------------------------------------------

using Files = std::map<std::string, std::string>;

DiskOp writeOp(int inode, std::uint64_t offset, const std::string& bytes, std::uint64_t sizeBefore) {
  DiskOp op;
  op.kind = DiskOp::Kind::Write;
  op.inode = inode;
  op.offset = offset;
  op.bytes.assign(bytes.begin(), bytes.end());
  // For a write, `length` holds the file's size before it; for a truncation, as the tests below
  // use it, the new size.
  op.length = sizeBefore;
  return op;
}
// The inode stays -1 for calls that act on names or on the folder, such as Replace, Remove and
// SyncFolder.
DiskOp op(DiskOp::Kind kind, int inode = -1, std::string name = "", std::string to = "") {
  DiskOp o;
  o.kind = kind;
  o.inode = inode;
  o.name = std::move(name);
  o.to = std::move(to);
  return o;
}

TEST(CrashStates, FollowTheModel) {
  using K = DiskOp::Kind;
  const std::string old(600, 'o');  // two sectors, the second short
  // Builds the 600 bytes as 512 of `a` and 88 of `b`, so each letter tells which version of a
  // sector persisted.
  auto sectors = [](char a, char b) { return std::string(512, a) + std::string(88, b); };
  // `want` is the exact set of folders for a crash after `crashAfter` calls. A state that is
  // missing fails the row just as an extra one does.
  struct Row {
    const char* what;
    CrashModel model;
    std::vector<DiskOp> ops;
    std::size_t crashAfter;
    std::set<Files> want;
  };
  // A 600-byte write touches two sectors, each old or new, hence 2 * 2 = 4 results. A write that
  // lengthens the file has three: nothing, the new length with zeros, or the length with its
  // bytes. For the rename they are no new name, both names, or the new file under the old name;
  // the folder sync leaves only the last.
  const std::vector<Row> rows = {
      {"an unsynced write tears by sector",
       CrashModel::Weak,
       {writeOp(1, 0, std::string(600, 'n'), 600)},
       1,
       {{{"a", sectors('o', 'o')}},
        {{"a", sectors('n', 'o')}},
        {{"a", sectors('o', 'n')}},
        {{"a", sectors('n', 'n')}}}},
      {"unsynced writes persist in any subset",
       CrashModel::Weak,
       {writeOp(1, 0, std::string(512, 'n'), 600), writeOp(1, 512, std::string(88, 'n'), 600)},
       2,
       {{{"a", sectors('o', 'o')}},
        {{"a", sectors('n', 'o')}},
        {{"a", sectors('o', 'n')}},
        {{"a", sectors('n', 'n')}}}},
      {"ordered: only a prefix of them",
       CrashModel::Ordered,
       {writeOp(1, 0, std::string(512, 'n'), 600), writeOp(1, 512, std::string(88, 'n'), 600)},
       2,
       {{{"a", sectors('o', 'o')}}, {{"a", sectors('n', 'o')}}, {{"a", sectors('n', 'n')}}}},
      {"a synced write holds",
       CrashModel::Weak,
       {writeOp(1, 0, std::string(600, 'n'), 600), op(K::Sync, 1)},
       2,
       {{{"a", sectors('n', 'n')}}}},
      {"a sync of another file does not make it hold",
       CrashModel::Weak,
       {writeOp(1, 0, std::string(512, 'n'), 600), op(K::Sync, 2)},
       2,
       {{{"a", sectors('o', 'o')}}, {{"a", sectors('n', 'o')}}}},
      {"a new length may persist without its bytes",
       CrashModel::Weak,
       {writeOp(1, 600, "nn", 600)},
       1,
       {{{"a", old}}, {{"a", old + std::string(2, '\0')}}, {{"a", old + "nn"}}}},
      {"a synced file whose name did not persist is lost",
       CrashModel::Weak,
       {op(K::Create, 2, "b"), writeOp(2, 0, "xyz", 0), op(K::Sync, 2)},
       3,
       {{{"a", old}}, {{"a", old}, {"b", "xyz"}}}},
      {"a rename before the folder sync",
       CrashModel::Weak,
       {op(K::Create, 2, "b"), writeOp(2, 0, "xyz", 0), op(K::Sync, 2), op(K::Replace, -1, "b", "a")},
       4,
       {{{"a", old}}, {{"a", old}, {"b", "xyz"}}, {{"a", "xyz"}}}},
      {"and after it",
       CrashModel::Weak,
       {op(K::Create, 2, "b"), writeOp(2, 0, "xyz", 0), op(K::Sync, 2), op(K::Replace, -1, "b", "a"),
        op(K::SyncFolder)},
       5,
       {{{"a", "xyz"}}}},
      {"a removal not yet durable",
       CrashModel::Ordered,
       {op(K::Create, 2, "b"), op(K::SyncFolder), op(K::Remove, -1, "b")},
       3,
       {{{"a", old}, {"b", ""}}, {{"a", old}}}},
  };
  for (const Row& row : rows) {
    Recording rec;
    // The starting point of each row is a folder with the one file "a", inode 1, holding the old
    // bytes.
    rec.names["a"] = 1;
    rec.contents[1].assign(old.begin(), old.end());
    rec.ops = row.ops;
    // States are handed out once; marking the point as the set's return
    // keeps its states apart from the same folders seen earlier.
    rec.returnedAt = row.crashAfter;
    std::set<Files> got;
    forEachCrashState(rec, row.model, 1000, kSeed, [&](const CrashState& s) {
      // The generator also hands out states for earlier crash points, which this row says nothing
      // about.
      if (s.crashAfter != row.crashAfter) return;
      Files files;
      for (const auto& [name, bytes] : s.files) files[name] = std::string(bytes.begin(), bytes.end());
      got.insert(files);
    });
    EXPECT_EQ(got, row.want) << row.what;
  }
}

// Too many states: a sample, the same one every run, that includes the
// states where none and all of the write persisted.
TEST(CrashStates, SampleWithAFixedSeed) {
  Recording rec;
  rec.names["a"] = 1;
  // Forty sectors written at once and torn freely give 2^40 states, far beyond the limit of 100,
  // so the generator has to sample.
  rec.contents[1].assign(40 * kSectorSize, 'o');
  rec.ops.push_back(writeOp(1, 0, std::string(40 * kSectorSize, 'n'), 40 * kSectorSize));
  auto run = [&] {
    // Kept in the order of arrival, so the comparison of two runs covers the sequence as well as
    // the states.
    std::vector<std::string> seen;
    const CrashStateCount n = forEachCrashState(rec, CrashModel::Weak, 100, kSeed, [&](const CrashState& s) {
      seen.emplace_back(s.files.at("a").begin(), s.files.at("a").end());
    });
    EXPECT_TRUE(n.sampled);
    EXPECT_EQ(n.states, seen.size());
    return seen;
  };
  const std::vector<std::string> first = run();
  EXPECT_EQ(first, run());
  // The lower bound catches a sampler that would meet the limit by handing out only a few states.
  EXPECT_GT(first.size(), 40u);
  EXPECT_LE(first.size(), 100u);
  const std::string none(40 * kSectorSize, 'o'), all(40 * kSectorSize, 'n');
  EXPECT_NE(std::find(first.begin(), first.end(), none), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), all), first.end());
}

// ---- The checker on saves that are not safe -------------------------------

// Each row is a save that damages the file in one known way; the checker
// must report that kind for some state.
TEST(CrashChecker, ReportsDamage) {
  using K = DiskOp::Kind;
  ScratchDir dir;
  // The case with ID3v1 is needed because it stores the title in two places, which a torn save can
  // leave disagreeing.
  const Case mp3{"", "padded.mp3", TagField::Title, "Old title", "New title", Case::Mp3::WithId3v1};
  const fs::path path = prepare(dir, mp3);
  const std::vector<char> before = readBytes(path);
  std::vector<char> after;
  {
    // The new version is made on a copy in another folder. The file at `path` keeps its old bytes,
    // and expectedOf below still takes its signature from them.
    ScratchDir other;
    const fs::path p = other.path() / path.filename();
    writeBytes(p, before);
    TagHandle h;
    ASSERT_TRUE(h.openFile(p.c_str()));
    ASSERT_EQ(h.setText(TagField::Title, "New title"), TagStatus::Ok);
    h.closeFile();
    after = readBytes(p);
  }
  // The comparison below goes index by index, so it makes sense only if the set shifted nothing.
  ASSERT_EQ(before.size(), after.size());
  // What the library's own save does: each changed place written, nothing synced.
  std::vector<DiskOp> unsafe;
  // Collects each unbroken run of differing bytes as one write. "Old" and "New" differ in three
  // neighbouring bytes while " title" matches, so such a title gives a single three-byte write.
  for (std::size_t i = 0; i < before.size();) {
    if (before[i] == after[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < before.size() && before[j] != after[j]) ++j;
    unsafe.push_back(writeOp(
        1, i,
        std::string(after.begin() + static_cast<std::ptrdiff_t>(i), after.begin() + static_cast<std::ptrdiff_t>(j)),
        before.size()));
    i = j;
  }
  // With fewer than two writes, one tag could not persist without the other.
  ASSERT_GE(unsafe.size(), 2u);
  const std::string oldTitle = "Old title";
  // The search finds the first copy of the title, the one in the ID3v2 tag at the front; the ID3v1
  // copy lies in the last 128 bytes.
  const auto titleAt = std::search(before.begin(), before.end(), oldTitle.begin(), oldTitle.end()) - before.begin();
  struct Row {
    const char* what;
    std::vector<DiskOp> ops;
    std::string want;
  };
  // Except for the first row, the calls are synced or there are none, so the damage does not hang
  // on what happens to persist. "Odd title" has the old title's length but matches neither value.
  // The overwritten audio runs from 300 to 200 bytes before the end, clear of the 128-byte ID3v1
  // tag.
  const std::vector<Row> rows = {
      {"two places, no record", unsafe, "tags disagree"},
      {"a success that is not on disk", {}, "rolled back"},
      {"the title overwritten",
       {writeOp(1, titleAt, "Odd title", before.size()), op(K::Sync, 1)},
       "tag neither old nor new"},
      {"the ID3v1 tag cut off", {op(K::Truncate, 1), op(K::Sync, 1)}, "tag lost"},
      {"audio overwritten",
       {writeOp(1, before.size() - 300, std::string(100, 'x'), before.size()), op(K::Sync, 1)},
       "audio changed"},
      {"a file left beside", {op(K::Create, 2, "notes.tmp"), op(K::SyncFolder)}, "left beside"},
  };
  for (Row row : rows) {
    for (DiskOp& o : row.ops) {
      // op() takes no length, so the truncation gets its own here: the file without the 128 bytes
      // of its ID3v1 tag.
      if (o.kind == K::Truncate) o.length = before.size() - 128;
    }
    Recording rec;
    rec.names[path.filename().string()] = 1;
    rec.contents[1] = before;
    rec.ops = row.ops;
    // The save counts as having returned success after its last call. For the row without calls
    // that is at once, so the old file is already a rollback.
    rec.returnedAt = rec.ops.size();
    const Tally t = checkAll(rec, expectedOf(path, before, after), CrashModel::Weak, 1000);
    // Only the named kind has to appear; a state may show others beside it.
    EXPECT_EQ(t.kinds.count(row.want), 1u) << row.what << ": got " << kindsText(t);
  }
  // A RIFF file whose length no longer matches its size field.
  ScratchDir wavDir;
  const fs::path wav = wavDir.copy("tone.wav");
  const std::vector<char> wavBytes = readBytes(wav);
  Recording rec;
  rec.names["tone.wav"] = 1;
  rec.contents[1] = wavBytes;
  DiskOp grow = op(K::Truncate, 1);
  // Two bytes beyond what the size field covers. The chunks before them stay as they were, so it
  // is the field that gives the damage away.
  grow.length = wavBytes.size() + 2;
  rec.ops = {grow, op(K::Sync, 1)};
  // The same bytes serve as before and after, so the tags read as expected and cannot be what is
  // reported.
  const Tally t = checkAll(rec, expectedOf(wav, wavBytes, wavBytes), CrashModel::Weak, 1000);
  EXPECT_EQ(t.kinds.count("size field"), 1u) << kindsText(t);
}

}  // namespace
}  // namespace sonomark::test
