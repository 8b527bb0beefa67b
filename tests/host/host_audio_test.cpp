// The read-only audio attributes as the host sees them: each format's
// answers are the library's own values, gets fail with no file, and a set
// fails without touching the file.
#include <gtest/gtest.h>
#include <taglib/fileref.h>

#include <filesystem>

#include "format_cases.h"
#include "plugin.h"
#include "scratch.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

const char* const kAudioAttributes[] = {"duration", "samplerate", "channels", "bitrate"};

// The answers the four must give, from the library at Average, in
// kAudioAttributes' order: duration as a float, the others as integers.
struct Expected {
  double seconds = 0;
  t_atom_long longs[3] = {};
};

Expected libraryAudio(const fs::path& path) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  const TagLib::AudioProperties* p = ref.isNull() ? nullptr : ref.audioProperties();
  EXPECT_NE(p, nullptr) << path;
  if (!p) return {};
  return {p->lengthInMilliseconds() / 1000.0, {p->sampleRate(), p->channels(), p->bitrate()}};
}

t_atom floatAtom(double v) {
  t_atom a{};
  atom_setfloat(&a, v);
  return a;
}

// One atom of the right type holding the library's value, for each of the four.
void expectAnswers(Box& box, const Expected& want) {
  std::vector<t_atom> out;
  ASSERT_EQ(box.getAttr("duration", out), PLIMSA_ERR_NONE);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(atom_gettype(&out[0]), A_FLOAT);
  EXPECT_EQ(atom_getfloat(&out[0]), want.seconds);
  for (int i = 0; i < 3; ++i) {
    const char* name = kAudioAttributes[i + 1];
    ASSERT_EQ(box.getAttr(name, out), PLIMSA_ERR_NONE) << name;
    ASSERT_EQ(out.size(), 1u) << name;
    EXPECT_EQ(atom_gettype(&out[0]), A_LONG) << name;
    EXPECT_EQ(atom_getlong(&out[0]), want.longs[i]) << name;
  }
}

TEST(HostAudio, TheFourAreRegistered) {
  t_class* c = loadSonomark();
  ASSERT_NE(c, nullptr);
  for (const char* name : kAudioAttributes) {
    EXPECT_NE(class_attr_get(c, gensym(name)), nullptr) << name;
  }
}

class HostAudioFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(HostAudioFormats, AnswerTheLibrarysOwnValues) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(GetParam().fixture, GetParam().copyAs);
  const Expected want = libraryAudio(path);
  ASSERT_GT(want.seconds, 0);
  Box box;
  box.read(path.string());
  expectAnswers(box, want);
  EXPECT_TRUE(takeConsoleLines().empty());
}

INSTANTIATE_TEST_SUITE_P(All, HostAudioFormats, testing::ValuesIn(formatCases()), formatCaseName);

TEST(HostAudio, EveryGetFailsWithNoFileOpen) {
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  Box box;
  std::vector<t_atom> out;
  for (const char* name : kAudioAttributes) {
    EXPECT_EQ(box.getAttr(name, out), PLIMSA_ERR_GENERIC) << "before any open: " << name;
  }
  box.read(scratch.copy("tone.flac").string());
  ASSERT_EQ(box.getAttr("samplerate", out), PLIMSA_ERR_NONE);
  box.send("close");
  for (const char* name : kAudioAttributes) {
    EXPECT_EQ(box.getAttr(name, out), PLIMSA_ERR_GENERIC) << "after close: " << name;
    EXPECT_TRUE(out.empty()) << name;
  }
  EXPECT_TRUE(takeConsoleLines().empty());
}

// Every kind of value, on each of the four: -1, no console line, no byte of
// the file or its folder changed, and the same answers after.
TEST(HostAudio, EverySetFailsAndTouchesNothing) {
  ScratchDir scratch;
  const fs::path path = scratch.copy("tone.wav", "song.wav");
  const Expected want = libraryAudio(path);
  const std::vector<char> before = readBytes(path);
  const auto mtime = fs::last_write_time(path);
  Box box;
  box.read(path.string());
  takeConsoleLines();
  const std::vector<std::vector<t_atom>> values = {
      {longAtom(1)}, {longAtom(0)}, {floatAtom(2.5)}, {symAtom("44100")}, {}, {longAtom(-1), longAtom(2)}};
  for (const char* name : kAudioAttributes) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(box.setAttr(name, values[i]), PLIMSA_ERR_GENERIC) << name << " value " << i;
    }
  }
  EXPECT_TRUE(takeConsoleLines().empty());
  expectAnswers(box, want);
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(fs::last_write_time(path), mtime);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1)
      << "no side file either";

  Box closed;
  for (const char* name : kAudioAttributes) {
    EXPECT_EQ(closed.setAttr(name, {longAtom(1)}), PLIMSA_ERR_GENERIC) << "no file: " << name;
  }
}

}  // namespace
}  // namespace sonomark::test
