// A save killed at any of its write-side calls (the process ends there, as
// when the host is killed): the audio survives, at most the one known side
// file stays beside it, and the next open removes that file and reads a
// tag that is the old one or the new one, in every tag the file carries
// (an MP3's ID3v1 agrees with its ID3v2 whenever it is there).
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

// Ends the process at its `killAt`th write-side call, before making it;
// with 0 only counts them.
class KillingFileSystem final : public FileSystem {
 public:
  explicit KillingFileSystem(int killAt) : killAt_(killAt) {}
  int calls() const { return calls_; }
  void step() {
    if (++calls_ == killAt_) std::_Exit(0);
  }

  std::unique_ptr<File> open(const PathString& path) override { return wrap(platform().open(path)); }
  bool identity(const PathString& path, FileIdentity& out) override { return platform().identity(path, out); }
  PathString resolve(const PathString& path) override { return platform().resolve(path); }
  std::unique_ptr<File> createSide(const PathString& target, PathString& sidePath) override {
    step();
    return wrap(platform().createSide(target, sidePath));
  }
  std::unique_ptr<File> openSide(const PathString& target, PathString& sidePath) override {
    return wrap(platform().openSide(target, sidePath));
  }
  bool replace(const PathString& temp, const PathString& target) override {
    step();
    return platform().replace(temp, target);
  }
  bool syncFolder(const PathString& path) override {
    step();
    return platform().syncFolder(path);
  }
  bool remove(const PathString& path) override {
    step();
    return platform().remove(path);
  }

 private:
  class Killing final : public File {
   public:
    Killing(KillingFileSystem& fs, std::unique_ptr<File> real) : fs_(fs), real_(std::move(real)) {}
    std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override { return real_->read(offset, buf, n); }
    bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
      fs_.step();
      return real_->write(offset, buf, n);
    }
    bool size(std::uint64_t& out) override { return real_->size(out); }
    bool truncate(std::uint64_t length) override {
      fs_.step();
      return real_->truncate(length);
    }
    bool reserve(std::uint64_t length) override { return real_->reserve(length); }
    bool sync() override {
      fs_.step();
      return real_->sync();
    }
    bool identity(FileIdentity& out) override { return real_->identity(out); }
    bool writable() const override { return real_->writable(); }

   private:
    KillingFileSystem& fs_;
    std::unique_ptr<File> real_;
  };

  std::unique_ptr<File> wrap(std::unique_ptr<File> real) {
    if (!real) return nullptr;
    return std::make_unique<Killing>(*this, std::move(real));
  }

  int killAt_;
  int calls_ = 0;
};

struct KillCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  std::size_t length;  // of the new comment; 0: as long as the old one
};

// The same length fits in place; a little longer shifts the bytes after the
// tag (in place when they are few: a WAV's chunks, an Ogg's last pages);
// much longer makes a rewrite.
const KillCase kCases[] = {
    {"mp3_in_place", "padded.mp3", "song.mp3", 0},    {"mp3_rewrite", "padded.mp3", "song.mp3", 40000},
    {"flac_in_place", "tagged.flac", "song.flac", 0}, {"flac_rewrite", "tagged.flac", "song.flac", 40000},
    {"m4a_rewrite", "tone.m4a", "song.m4a", 40000},   {"ogg_shift", "tone.ogg", "song.ogg", 40000},
    {"wav_in_place", "tone.wav", "song.wav", 0},      {"wav_shift", "tone.wav", "song.wav", 300},
    {"wav_rewrite", "info.wav", "song.wav", 40000},
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.label; }

const char kOld[] = "Old comment";
const char kNew[] = "New comment";

std::string comment(const KillCase& c) { return c.length ? std::string(c.length, 'n') : kNew; }

// A copy of the fixture whose comment is kOld, saved once so the tag has
// room for a comment of the same length.
fs::path prepare(const ScratchDir& scratch, const KillCase& c) {
  const fs::path path = scratch.copy(c.fixture, c.copyAs);
  TagHandle h;
  EXPECT_TRUE(h.openFile(path.c_str()));
  EXPECT_EQ(h.setText(TagField::Comment, kOld), TagStatus::Ok);
  return path;
}

void save(const fs::path& path, const KillCase& c, int killAt) {
  KillingFileSystem fs(killAt);
  TagHandle h(fs);
  if (!h.openFile(path.c_str())) std::_Exit(2);
  h.setText(TagField::Comment, comment(c).c_str());
  std::_Exit(1);  // not killed: the count was wrong
}

class KilledSave : public testing::TestWithParam<KillCase> {};

TEST_P(KilledSave, LeavesTheOldOrTheNewTagAndNothingTheNextOpenKeeps) {
  const KillCase& c = GetParam();
  int calls = 0;
  {
    ScratchDir scratch;
    const fs::path path = prepare(scratch, c);
    KillingFileSystem counting(0);
    TagHandle h(counting);
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setText(TagField::Comment, comment(c).c_str()), TagStatus::Ok);
    calls = counting.calls();
  }
  ASSERT_GT(calls, 0);
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("killed before write-side call " + std::to_string(k) + " of " + std::to_string(calls));
    ScratchDir scratch;
    const fs::path path = prepare(scratch, c);
    const AudioSignature audio = audioSignature(path);
    EXPECT_EXIT(save(path, c, k), testing::ExitedWithCode(0), "");

    std::size_t beside = 0;
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
      if (entry.path() == path) continue;
      EXPECT_EQ(entry.path().filename().string(), "." + path.filename().string() + ".sonomark");
      ++beside;
    }
    EXPECT_LE(beside, 1u);

    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    std::string got;
    ASSERT_EQ(h.getText(TagField::Comment, got), TagStatus::Ok);
    EXPECT_TRUE(got == kOld || got == comment(c)) << got.substr(0, 40);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1)
        << "the next open removes what the killed save left";
    h.closeFile();
    EXPECT_EQ(audioSignature(path), audio);
    if (path.extension() == ".mp3") {
      TagLib::MPEG::File mp3(path.c_str());
      ASSERT_TRUE(mp3.hasID3v2Tag());
      // The ID3v1 tag may be out of sight for a moment, never out of step.
      if (mp3.hasID3v1Tag()) {
        const std::string short1 = mp3.ID3v1Tag()->comment().to8Bit(true);
        EXPECT_FALSE(short1.empty());
        EXPECT_EQ(got.rfind(short1, 0), 0u) << "ID3v1 (" << short1 << ") and ID3v2 must agree";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, KilledSave, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KillCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
