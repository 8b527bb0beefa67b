// The plug-in's fault build, whose files throw from chosen reads and writes
// (throwing_native.cpp). A box must turn a throw into the failure a user sees
// for any bad file, leave the file as it was, and keep working.
#include <gtest/gtest.h>

#include "plugin.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

TEST(HostThrow, OpenThatThrowsIsAnErrorOpeningAndKeepsThePreviousFile) {
  ScratchDir scratch;
  const std::string good = scratch.copy("tagged.mp3").string();
  const std::string bad = scratch.copy("tagged.mp3", "throw-on-open.mp3").string();
  Box box;
  box.read(good);
  box.read(bad);
  const std::vector<std::string> expected = {"sonomark: error opening file: " + bad};
  EXPECT_EQ(takeConsoleLines(), expected);
  EXPECT_EQ(box.text("title"), "Grüße 日本");
  EXPECT_EQ(box.setAttr("title", {symAtom("Still works")}), PLIMSA_ERR_NONE);
  EXPECT_EQ(box.text("title"), "Still works");
}

// In place (the tag fits its padding) and rewritten (it does not).
TEST(HostThrow, SaveThatThrowsIsAnErrorSavingAndKeepsTheFile) {
  const struct {
    const char* fixture;
    const char* title;  // as the file holds it
  } cases[] = {{"padded.mp3", "Padded"}, {"tagged.flac", "Grüße 日本"}, {"tone.ogg", ""}};
  for (const auto& c : cases) {
    ScratchDir scratch;
    const std::string ext = fs::path(c.fixture).extension().string();
    const std::string path = scratch.copy(c.fixture, "throw-on-save" + ext).string();
    const std::vector<char> before = readBytes(path);
    Box box;
    box.read(path);
    ASSERT_TRUE(takeConsoleLines().empty()) << c.fixture;
    EXPECT_EQ(box.setAttr("title", {symAtom("A much longer title than the padding can hold, to force a rewrite")}),
              PLIMSA_ERR_GENERIC);
    EXPECT_EQ(box.setAttr("year", {longAtom(1999)}), PLIMSA_ERR_GENERIC);
    const std::vector<std::string> expected(2, "sonomark: error saving file: " + path + ": out of memory");
    EXPECT_EQ(takeConsoleLines(), expected) << c.fixture;
    EXPECT_EQ(box.text("title"), c.title) << c.fixture;
    EXPECT_EQ(readBytes(path), before) << c.fixture;
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(scratch.path())) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{path}) << c.fixture;

    const std::string other = scratch.copy(c.fixture).string();
    box.read(other);
    EXPECT_EQ(box.setAttr("title", {symAtom("Saved")}), PLIMSA_ERR_NONE) << c.fixture;
    EXPECT_EQ(box.text("title"), "Saved") << c.fixture;
  }
}

// A picture set whose save throws, and an image whose read throws: each the
// line any such failure gets, the file as it was, the box still working.
TEST(HostThrow, PictureSetThatThrowsIsAnErrorAndKeepsTheFile) {
  ScratchDir scratch;
  const std::string image = scratch.copy("cover.jpg").string();
  const std::string bad = scratch.copy("cover.jpg", "throw-on-open.jpg").string();
  // A front cover to clear: a clear of a file without pictures writes nothing.
  const std::string seeded = scratch.copy("padded.mp3", "seeded.mp3").string();
  {
    Box seed;
    seed.read(seeded);
    seed.send("setpicture", {symAtom(image.c_str())});
  }
  const std::string path = (scratch.path() / "throw-on-save.mp3").string();
  fs::rename(seeded, path);
  const std::vector<char> before = readBytes(path);
  Box box;
  box.read(path);
  box.send("setpicture", {symAtom(image.c_str()), longAtom(4)});
  box.send("clearpictures");
  box.send("setpicture", {symAtom(bad.c_str())});
  const std::vector<std::string> expected = {"sonomark: error saving file: " + path + ": out of memory",
                                             "sonomark: error saving file: " + path + ": out of memory",
                                             "sonomark: cannot read image file: " + bad};
  EXPECT_EQ(takeConsoleLines(), expected);
  EXPECT_EQ(readBytes(path), before);
  const std::string other = scratch.copy("padded.mp3").string();
  box.read(other);
  box.send("setpicture", {symAtom(image.c_str())});
  EXPECT_TRUE(takeConsoleLines().empty());
  TagHandle fresh;
  std::vector<PictureInfo> pictures;
  ASSERT_TRUE(fresh.openFile(other.c_str()));
  ASSERT_EQ(fresh.pictures(pictures), TagStatus::Ok);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].size, fs::file_size(image));
}

}  // namespace
}  // namespace sonomark::test
