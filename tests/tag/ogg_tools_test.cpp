// Padded Ogg comment packets as other programs see them: after a set, the
// stream decodes without error (ffmpeg -xerror), passes oggz-validate, and
// mutagen and ffprobe read the title we wrote. Starts from a file mutagen
// tagged, so its padding must be reused: a set that fits leaves the length
// as it was. Skipped where the tools are missing (tools/setup.sh test).
#include <cstdio>
#include <cstdlib>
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

class OggTools : public testing::TestWithParam<ToolCase> {
 protected:
  void SetUp() override {
    python_ = mutagenPython();
    if (python_.empty() || !have("command -v ffmpeg") || !have("command -v ffprobe") ||
        !have("command -v oggz-validate")) {
      GTEST_SKIP() << "needs mutagen, ffmpeg, ffprobe and oggz-validate (tools/setup.sh test fixtures)";
    }
  }

  // Everything the other programs must agree on after a set of `title`.
  void expectOthersRead(const fs::path& path, const std::string& title) {
    std::string out;
    EXPECT_EQ(run("ffmpeg -nostdin -v error -xerror -i " + quoted(path) + " -f null -", out), 0) << out;
    EXPECT_EQ(out, "") << "ffmpeg reports errors";
    EXPECT_EQ(run("oggz-validate " + quoted(path), out), 0) << out;
    ASSERT_EQ(run(python_ + " -c 'import mutagen,sys; sys.stdout.write(mutagen.File(sys.argv[1])[\"title\"][0])' " +
                      quoted(path),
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

TEST_P(OggTools, PaddedPacketsReadEverywhereAndMutagensPaddingIsReused) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
  std::string out;
  ASSERT_EQ(run(python_ + " -c 'import mutagen,sys; f=mutagen.File(sys.argv[1]); f[\"title\"]=\"From mutagen\"; "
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

INSTANTIATE_TEST_SUITE_P(Codecs, OggTools, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ToolCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
