// Folder ids, name forms, buffer bounds and the search path.
#include "platform_helpers.h"
#include "plimsa_host.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Tests how the host names folders and files: ids for folders, the joining and converting of
// names, the limits of fixed-size buffers, and the search path. locate() and potential() hide the
// C calls' buffers and work as a pair: the first gives a folder id and a bare name, the second
// joins them into a full name to compare. The search path is state shared by the whole process, so
// the tests that use it run in a fixture that empties it before and after.
const size_t kMax = PLIMSA_MAX_PATH_CHARS;

struct Found {
  bool ok;
  std::string name;
  short folder;
};

Found locate(const std::string &wanted) {
  std::vector<char> buf(kMax, '\0');
  // The + 1 copies the terminator too. The name must be shorter than kMax, since the copy itself
  // has no bound.
  std::memcpy(buf.data(), wanted.c_str(), wanted.size() + 1);
  short folder = 0;
  // Starts at a value other than the expected 0, so the check below shows that the call really
  // wrote it.
  uint32_t type = 99;
  bool ok = locatefile_extended(buf.data(), &folder, &type, nullptr, 0) == 0;
  if (ok) {
    EXPECT_EQ(type, 0u);
  }
  // The buffer is returned after a failure as well, so a test can see that the name was left
  // alone.
  return Found{ok, buf.data(), folder};
}

std::string potential(short folder, const std::string &file) {
  std::vector<char> buf(kMax, '\0');
  if (path_topotentialname(folder, file.c_str(), buf.data(), 0) != 0) return "<error>";
  return buf.data();
}

class SearchPath : public testing::Test {
 protected:
  void SetUp() override { plimsa_host_path_clear(); }
  void TearDown() override { plimsa_host_path_clear(); }
  TempDir dir;
};

}  // namespace

TEST(FolderIds, AreStableNonZeroAndOnePerFolder) {
  TempDir dir;
  short a = plimsa_host_folder_id(dir.path().c_str());
  EXPECT_NE(a, 0);
  // A trailing slash does not make it another folder.
  EXPECT_EQ(plimsa_host_folder_id((dir.path() + "/").c_str()), a);
  EXPECT_NE(plimsa_host_folder_id((dir.path() + "/sub").c_str()), a);
  EXPECT_EQ(plimsa_host_folder_id("relative/folder"), 0);
}

TEST(PathForms, PotentialNameJoinsFolderAndFile) {
  short root = plimsa_host_folder_id(root_name().c_str());
  std::string music = root_name() + "music/rock";
  // The test does not create this folder: the id is given for the name, whether or not anything is
  // there.
  short folder = plimsa_host_folder_id(music.c_str());
  EXPECT_EQ(potential(folder, "song.mp3"), music + "/song.mp3");
  EXPECT_EQ(potential(folder, ""), music);
  // The root's name already ends in a slash, so the join must not add a second one.
  EXPECT_EQ(potential(root, "song.mp3"), root_name() + "song.mp3");
  EXPECT_EQ(potential(0, "song.mp3"), "<error>");
  EXPECT_EQ(potential(32000, "song.mp3"), "<error>");
}

TEST(PathForms, NameConformGivesTheNativeForm) {
  std::string host = root_name() + "music/a b/song.mp3";
  char out[kMax];
  ASSERT_EQ(path_nameconform(host.c_str(), out, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE), 0);
  EXPECT_EQ(std::string(out), native_form(host));

  char same[kMax];
  std::snprintf(same, sizeof same, "%s", host.c_str());
  // Source and destination may be the same buffer.
  ASSERT_EQ(path_nameconform(same, same, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE), 0);
  EXPECT_EQ(std::string(same), native_form(host));

  EXPECT_NE(path_nameconform(host.c_str(), out, 0, PATH_TYPE_ABSOLUTE), 0);
  EXPECT_NE(path_nameconform(host.c_str(), out, PATH_STYLE_NATIVE, 0), 0);
}

TEST(PathForms, RelativeNamesAreTakenFromTheCurrentFolder) {
  std::string cwd = std::filesystem::current_path().generic_u8string();
  struct Case {
    const char *in;
    std::string want;
  } cases[] = {
      {"x.mp3", cwd + "/x.mp3"}, {"./x.mp3", cwd + "/x.mp3"}, {"sub/./x.mp3", cwd + "/sub/x.mp3"}, {".", cwd},
      {"sub/.", cwd + "/sub"},
  };
  // A "." segment drops out wherever it stands and leaves no slash behind: "sub/." gives the
  // current folder plus "/sub".
  for (const Case &c : cases) {
    char out[PLIMSA_MAX_PATH_CHARS];
    ASSERT_EQ(plimsa_host_absolute(c.in, out, sizeof out), PLIMSA_ERR_NONE) << c.in;
    EXPECT_EQ(std::string(out), c.want) << c.in;
  }
  char out[PLIMSA_MAX_PATH_CHARS];
  EXPECT_EQ(plimsa_host_absolute("", out, sizeof out), PLIMSA_ERR_GENERIC);
}

// A result of 2047 bytes fits a 2048-byte buffer with its terminator; one
// more byte is an error, never a cut name.
TEST(PathBounds, ResultsThatDoNotFitAreErrors) {
  std::string folder = root_name() + std::string(1000, 'd');
  short id = plimsa_host_folder_id(folder.c_str());
  ASSERT_NE(id, 0);
  for (size_t total : {kMax - 1, kMax}) {
    // The 1 taken off is the joining slash. With "/" as root the folder has 1001 bytes, so for a
    // total of 2047 the file gets 1045: 1001 + 1 + 1045 = 2047.
    std::string file(total - folder.size() - 1, 'f');
    std::vector<char> out(kMax, '\0');
    short rc = path_topotentialname(id, file.c_str(), out.data(), 0);
    if (total < kMax) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(std::strlen(out.data()), total);
    } else {
      EXPECT_NE(rc, 0);
    }

    std::string src = folder + "/" + file;
    ASSERT_EQ(src.size(), total);
    short conform = path_nameconform(src.c_str(), out.data(), PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE);
    EXPECT_EQ(conform == 0, total < kMax) << total;

    EXPECT_EQ(plimsa_host_absolute(src.c_str(), out.data(), kMax) == PLIMSA_ERR_NONE, total < kMax) << total;
  }
}

TEST(PathBounds, LocateRefusesANameNotTerminatedInItsBuffer) {
  // There is no zero byte in the whole buffer, so looking for the end of the name must stop at
  // kMax.
  std::vector<char> buf(kMax, 'a');
  short folder = 0;
  EXPECT_NE(locatefile_extended(buf.data(), &folder, nullptr, nullptr, 0), 0);
  EXPECT_EQ(buf[kMax - 1], 'a');  // untouched
}

TEST_F(SearchPath, FindsAbsoluteNamesDirectly) {
  std::string file = dir.file("album/song.mp3");
  Found f = locate(file);
  // No folder was added to the search path, so an absolute name is found without one.
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.name, "song.mp3");
  EXPECT_EQ(f.folder, plimsa_host_folder_id((dir.path() + "/album").c_str()));
  EXPECT_EQ(potential(f.folder, f.name), file);
}

TEST_F(SearchPath, FindsRelativeNamesInFolderOrder) {
  std::string first = dir.folder("first");
  std::string second = dir.folder("second");
  // Made in second before first, so that first's win below comes from the order of the
  // plimsa_host_path_add calls and not from the order of creation.
  dir.file("second/both.mp3");
  dir.file("first/both.mp3");
  dir.file("second/only.mp3");
  dir.file("second/disc 1/deep.mp3");
  ASSERT_NE(plimsa_host_path_add(first.c_str()), 0);
  ASSERT_NE(plimsa_host_path_add(second.c_str()), 0);

  struct Case {
    const char *wanted;
    std::string full;
  } cases[] = {
      {"both.mp3", first + "/both.mp3"},
      {"only.mp3", second + "/only.mp3"},
      {"disc 1/deep.mp3", second + "/disc 1/deep.mp3"},
  };
  for (const Case &c : cases) {
    Found f = locate(c.wanted);
    ASSERT_TRUE(f.ok) << c.wanted;
    // For "disc 1/deep.mp3" the id must be that of "second/disc 1", not of the search folder
    // itself; otherwise the bare name would join to the wrong place.
    EXPECT_EQ(potential(f.folder, f.name), c.full) << c.wanted;
    EXPECT_EQ(f.name.find('/'), std::string::npos) << "name is bare: " << f.name;
  }
}

TEST_F(SearchPath, MissingNamesAndFoldersAreNotFound) {
  // A folder with a song's name: it exists, but a search for files must not return it, by relative
  // or by absolute name.
  dir.folder("folder.mp3");
  ASSERT_NE(plimsa_host_path_add(dir.path().c_str()), 0);
  for (std::string wanted : {std::string("nope.mp3"), std::string("folder.mp3"), dir.path() + "/nope.mp3",
                             dir.path() + "/folder.mp3", std::string("")}) {
    Found f = locate(wanted);
    EXPECT_FALSE(f.ok) << wanted;
    EXPECT_EQ(f.name, wanted) << "name left as it was";
  }
}

TEST_F(SearchPath, ClearingForgetsTheFolders) {
  dir.file("song.mp3");
  ASSERT_NE(plimsa_host_path_add(dir.path().c_str()), 0);
  // Found once first, so the miss below can only come from the clearing.
  EXPECT_TRUE(locate("song.mp3").ok);
  plimsa_host_path_clear();
  EXPECT_FALSE(locate("song.mp3").ok);
}

TEST_F(SearchPath, AddingNeedsAnExistingFolder) {
  std::string file = dir.file("song.mp3");
  // 0 is the refusal, here for a file, a missing folder and null.
  EXPECT_EQ(plimsa_host_path_add(file.c_str()), 0);
  EXPECT_EQ(plimsa_host_path_add((dir.path() + "/missing").c_str()), 0);
  EXPECT_EQ(plimsa_host_path_add(nullptr), 0);
}

// Anything that exists and is not a folder is found: the plug-in decides.
TEST_F(SearchPath, FindsFifosAndDevices) {
  std::string fifo = dir.path() + "/pipe.mp3";
  if (!make_fifo(fifo)) GTEST_SKIP() << "no FIFOs here";
  ASSERT_NE(plimsa_host_path_add(dir.path().c_str()), 0);
  EXPECT_TRUE(locate("pipe.mp3").ok);
  EXPECT_EQ(plimsa_host_file_kind(fifo.c_str()), PLIMSA_HOST_FILE_OTHER);
  std::string device = device_name();
  // An empty name means there is no device to try on this platform.
  if (!device.empty()) {
    Found f = locate(device);
    EXPECT_TRUE(f.ok) << device;
  }
}
