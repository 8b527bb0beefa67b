// The extension table and the check of a file name against the library's
// list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tag/audio_extensions.h"

namespace sonomark::test {
namespace {

PathString pathOf(const std::string& ascii) { return PathString(ascii.begin(), ascii.end()); }

// Written out here rather than taken from the table, since this checks the
// table itself. The order within a family is part of it: a fuzz input, the
// saved findings among them, names its file by an index into it.
TEST(AudioExtensions, TableHoldsEachFamilysExtensionsInOrder) {
  const struct {
    const char* family;
    std::vector<std::string> extensions;
  } expected[] = {
      {"mpeg", {"mp3"}},
      {"ogg", {"ogg", "oga", "opus", "spx"}},
      {"flac", {"flac"}},
      {"mp4", {"m4a", "m4b", "m4p", "mp4", "3g2"}},
      {"asf", {"wma", "asf"}},
      {"riff", {"wav", "aif", "aiff"}},
      {"ape", {"mpc", "wv", "tta", "ape"}},
  };
  std::size_t rows = 0;
  for (const auto& e : expected) {
    EXPECT_EQ(familyExtensions(e.family), e.extensions) << e.family;
    rows += e.extensions.size();
  }
  EXPECT_EQ(audioExtensions().size(), rows) << "a family the list above lacks";
  EXPECT_TRUE(familyExtensions("mod").empty());
  EXPECT_TRUE(familyExtensions("").empty());
}

TEST(AudioExtensions, EveryTableExtensionIsTriedInAnyCase) {
  for (const AudioExtension& ext : audioExtensions()) {
    std::string upper = ext.name;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_TRUE(libraryListsExtension(pathOf(std::string("song.") + ext.name))) << ext.name;
    EXPECT_TRUE(libraryListsExtension(pathOf("dir.x/SONG." + upper))) << upper;
  }
}

TEST(AudioExtensions, NamesWithoutAListedExtensionAreNotTried) {
  const struct {
    const char* label;
    PathString name;
  } cases[] = {
      {"no dot", pathOf("song")},
      {"trailing dot", pathOf("song.")},
      {"unlisted", pathOf("song.xyz")},
      {"listed name with more after it", pathOf("song.mp3x")},
      {"dot only in the folder", pathOf("dir.mp3/song")},
      {"listed extension as a folder", pathOf("song.mp3/")},
      {"control character", pathOf("song.mp\n")},
      {"non-ASCII letter", pathOf("song.mp") + PathChar(0xB3)},
  };
  for (const auto& c : cases) EXPECT_FALSE(libraryListsExtension(c.name)) << c.label;
}

}  // namespace
}  // namespace sonomark::test
