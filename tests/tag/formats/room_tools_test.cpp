// Padded Ogg comment packets and ASF headers as other programs see them:
// after a set, the stream decodes without error (ffmpeg -xerror), an Ogg
// stream passes oggz-validate, and mutagen and ffprobe read the title we
// wrote. The Ogg files start from mutagen's tagging, so its padding must be
// reused: a set that fits leaves the length as it was. Skipped where the
// tools are missing (tools/setup.sh test).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

struct ToolCase {
  const char* label;
  const char* fixture;
  const char* copyAs;
  bool mutagenPads;  // mutagen leaves padding after the comment (not in a FLAC block)
};

const ToolCase kCases[] = {
    {"vorbis", "tone.ogg", "song.ogg", true},
    {"opus", "tone.opus", "song.opus", true},
    {"speex", "tone.spx", "song.spx", true},
    {"flac", "flac.oga", "song.oga", false},
    {"flac_last", "flac-last-comment.oga", "song.oga", false},  // the comment is the last block
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.label; }

// The exit status of `command` run by the shell, its output in `out`.
int run(const std::string& command, std::string& out) {
  const fs::path capture = fs::temp_directory_path() / ("ogg_tools_" + std::to_string(::getpid()) + ".out");
  const int status = std::system((command + " >'" + capture.string() + "' 2>&1").c_str());
  std::ifstream in(capture, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), {});
  in.close();
  fs::remove(capture);
  return status;
}

bool have(const std::string& command) {
  std::string out;
  return run(command, out) == 0;
}

// A Python that has mutagen; empty when none does.
std::string mutagenPython() {
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    if (have(std::string(py) + " -c 'import mutagen'")) return py;
  }
  return "";
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string withoutNewline(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class RoomTools : public testing::TestWithParam<ToolCase> {
 protected:
  void SetUp() override {
    python_ = mutagenPython();
    if (python_.empty() || !have("command -v ffmpeg") || !have("command -v ffprobe") ||
        !have("command -v oggz-validate")) {
      GTEST_SKIP() << "needs mutagen, ffmpeg, ffprobe and oggz-validate (tools/setup.sh test fixtures)";
    }
  }

  // Everything the other programs must agree on after a set of `title`.
  void expectOthersRead(const fs::path& path, const std::string& title, bool ogg = true) {
    std::string out;
    EXPECT_EQ(run("ffmpeg -nostdin -v error -xerror -i " + quoted(path) + " -f null -", out), 0) << out;
    EXPECT_EQ(out, "") << "ffmpeg reports errors";
    if (ogg) {
      EXPECT_EQ(run("oggz-validate " + quoted(path), out), 0) << out;
    }
    const char* key = ogg ? "title" : "Title";
    ASSERT_EQ(run(python_ + " -c 'import mutagen,sys; sys.stdout.write(str(mutagen.File(sys.argv[1])[\"" + key +
                      "\"][0]))' " + quoted(path),
                  out),
              0)
        << out;
    EXPECT_EQ(out, title) << "mutagen";
    ASSERT_EQ(run("ffprobe -v error -show_entries stream_tags=title:format_tags=title -of default=nw=1:nk=1 " +
                      quoted(path) + " | head -n 1",
                  out),
              0);
    EXPECT_EQ(withoutNewline(out), title) << "ffprobe";
  }

  std::string python_;
};

TEST_P(RoomTools, PaddedPacketsReadEverywhereAndMutagensPaddingIsReused) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
  std::string out;
  ASSERT_EQ(run(python_ +
                    " -c 'import mutagen,sys; f=mutagen.File(sys.argv[1]); f[\"title\"]=\"From mutagen\"; "
                    "f.save()' " +
                    quoted(path),
                out),
            0)
      << out;
  const std::uintmax_t tagged = fs::file_size(path);

  const std::string fits = "Grüße, a title mutagen's padding takes";
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setText(TagField::Title, fits.c_str()), TagStatus::Ok);
  }
  if (GetParam().mutagenPads) {
    EXPECT_EQ(fs::file_size(path), tagged) << "mutagen's padding was not reused";
  }
  expectOthersRead(path, fits);

  const std::string outgrows(5000, 'g');
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setText(TagField::Title, outgrows.c_str()), TagStatus::Ok);
  }
  EXPECT_GT(fs::file_size(path), tagged + 5000);
  expectOthersRead(path, outgrows);
}

// Empty when the ASF header's object count and size agree with the objects
// in it (readers go by either).
std::string asfHeaderError(const fs::path& path) {
  const std::vector<char> b = readBytes(path);
  auto le = [&](std::uint64_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  if (b.size() < 30) return "too short";
  const std::uint64_t size = le(16, 8), count = le(24, 4);
  if (size > b.size()) return "header longer than the file";
  std::uint64_t at = 30;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 24 > size) return "object " + std::to_string(i) + " past the header";
    const std::uint64_t object = le(at + 16, 8);
    if (object < 24) return "object " + std::to_string(i) + " smaller than its own GUID and size";
    at += object;
  }
  return at == size ? "" : "the objects end at " + std::to_string(at) + ", the header at " + std::to_string(size);
}

// The ASF header's padding object: a first set adds it, a later one of
// another length keeps the header's length.
TEST_F(RoomTools, PaddedAsfHeaderReadsEverywhere) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tone.asf", "song.asf");
  const std::string first = "First title";
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setText(TagField::Title, first.c_str()), TagStatus::Ok);
  }
  expectOthersRead(path, first, false);
  EXPECT_EQ(asfHeaderError(path), "");
  const std::uintmax_t padded = fs::file_size(path);
  const std::string later = "Grüße, a later title of another length";
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setText(TagField::Title, later.c_str()), TagStatus::Ok);
  }
  EXPECT_EQ(fs::file_size(path), padded);
  expectOthersRead(path, later, false);
  EXPECT_EQ(asfHeaderError(path), "");
}

// The size of the ASF header's padding object; -1 when it has none.
long long asfPadding(const fs::path& path) {
  const std::vector<char> b = readBytes(path);
  static const unsigned char kPadding[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                             0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
  auto le = [&](std::uint64_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  if (!asfHeaderError(path).empty()) return -1;
  for (std::uint64_t at = 30; at + 24 <= le(16); at += le(at + 16)) {
    if (std::memcmp(&b[at], kPadding, 16) == 0) return static_cast<long long>(le(at + 16));
  }
  return -1;
}

// A title that leaves less padding than a padding object's own 24 bytes
// takes fresh room: at every length around that edge the header stays
// whole, as our reading, the library's and ffmpeg's (where installed) see it.
TEST(AsfPaddingEdge, EveryTitleLengthAroundTheLastPaddingFits) {
  ScratchDir scratch;
  const fs::path base = scratch.copy("tone.asf", "base.asf");
  const std::string first = "Edge";
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(base.c_str()));
    ASSERT_EQ(h.setText(TagField::Title, first.c_str()), TagStatus::Ok);
  }
  const long long padding = asfPadding(base);
  ASSERT_GT(padding, 100) << "the first set left no room";
  const std::uintmax_t padded = fs::file_size(base);
  // Each character more takes two bytes (UTF-16) of the padding: from 40
  // bytes left to 4 bytes short.
  const std::size_t from = first.size() + static_cast<std::size_t>(padding - 40) / 2;
  int kept = 0, grown = 0;
  std::string inputs;
  for (std::size_t n = from; n <= from + 22; ++n) {
    SCOPED_TRACE("title of " + std::to_string(n));
    const fs::path path = scratch.path() / ("song-" + std::to_string(n) + ".asf");
    fs::copy_file(base, path);
    const std::string title(n, static_cast<char>('a' + n % 26));
    {
      TagHandle h;
      ASSERT_TRUE(h.openFile(path.c_str()));
      ASSERT_EQ(h.setText(TagField::Title, title.c_str()), TagStatus::Ok);
    }
    EXPECT_EQ(asfHeaderError(path), "");
    EXPECT_GE(asfPadding(path), 24);
    (fs::file_size(path) == padded ? kept : grown) += 1;
    TagHandle reread;
    std::string got;
    ASSERT_TRUE(reread.openFile(path.c_str()));
    EXPECT_EQ(reread.getText(TagField::Title, got), TagStatus::Ok);
    EXPECT_EQ(got, title);
    inputs += " -i " + quoted(path);
  }
  // ffmpeg opens every input before it starts: one run reads every header.
  if (have("command -v ffmpeg")) {
    std::string out;
    EXPECT_EQ(run("ffmpeg -nostdin -v error" + inputs + " -map 0:a -t 0.01 -f null -", out), 0) << out;
    EXPECT_EQ(out, "") << "ffmpeg finds a header invalid";
  }
  EXPECT_GT(kept, 0) << "no title reused the padding: the lengths missed the edge";
  EXPECT_GT(grown, 0) << "no title outgrew the padding: the lengths missed the edge";
}

INSTANTIATE_TEST_SUITE_P(Codecs, RoomTools, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ToolCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
