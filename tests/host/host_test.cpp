// The plug-in as the host sees it: what main registers, and the accessors'
// answers and console lines that scripts cannot reach.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "child_process.h"
#endif

#include "platform.h"
#include "plugin.h"
#include "scratch.h"
#include "tag/tag_field.h"

namespace sonomark::test {
namespace {

// The expected attributes come from tagFields(), so a row in that table with no registered
// attribute fails here, and the message gives its name.
TEST(Host, RegistersTheClassAsTheFieldTableSays) {
  t_class* c = loadSonomark();
  ASSERT_NE(c, nullptr);
  for (const TagFieldInfo& row : tagFields()) {
    EXPECT_NE(class_attr_get(c, gensym(row.name)), nullptr) << row.name;
  }
  t_object* file = class_attr_get(c, gensym("file"));
  ASSERT_NE(file, nullptr);
  long ac = 0;
  const t_atom* style = plimsa_host_attr_attr(file, gensym("style"), &ac);
  ASSERT_EQ(ac, 1);
  EXPECT_STREQ(atom_getsym(style)->s_name, "file");
  const t_atom* label = plimsa_host_attr_attr(file, gensym("label"), &ac);
  ASSERT_EQ(ac, 1);
  EXPECT_STREQ(atom_getsym(label)->s_name, "Media File");

  // The host refuses to send a message coded A_CANT, so those entries cannot be tried with
  // Box::send; their registration is checked through the code instead.
  const std::pair<const char*, long> messages[] = {
      {"read", A_GIMME},
      {"open", A_GIMME},
      {"close", 0},
      {"dispose", 0},
      {"assist", A_CANT},
      {"dumpout", A_CANT},
      {"acceptsdrag_unlocked", A_CANT},
      {"acceptsdrag_locked", A_CANT},
  };
  for (const auto& [name, code] : messages) {
    EXPECT_EQ(plimsa_host_message_code(c, gensym(name)), code) << name;
  }
}

TEST(Host, ReadOnlySetFailsWithAConsoleLineAndReadsTheDisk) {
  ScratchDir scratch;
  ReadOnlyDir ro({scratch.copy("tagged.mp3")});
  ASSERT_TRUE(ro.ok());
  const std::string path = ro.file("tagged.mp3").string();
  const std::vector<char> before = readBytes(path);

  Box box;
  box.read(path);
  takeConsoleLines();
  EXPECT_EQ(box.setAttr("title", {symAtom("Changed")}), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(box.setAttr("year", {longAtom(1990)}), PLIMSA_ERR_GENERIC);
  // The folder as ReadOnlyDir makes it: on Windows files held open by
  // handles that deny writing; as root a file system mounted read-only;
  // else the files' mode.
#ifdef _WIN32
  const std::string why = ": in use by another program";
#else
  const std::string why = ::geteuid() == 0 ? ": read-only disk" : ": read-only file";
#endif
  const std::vector<std::string> expected = {"sonomark: error saving file: " + path + why,
                                             "sonomark: error saving file: " + path + why};
  EXPECT_EQ(takeConsoleLines(), expected);
  EXPECT_EQ(box.text("title"), "Grüße 日本");
  std::vector<t_atom> year;
  ASSERT_EQ(box.getAttr("year", year), PLIMSA_ERR_NONE);
  ASSERT_EQ(year.size(), 1u);
  EXPECT_EQ(atom_getlong(&year[0]), 2021);
  EXPECT_EQ(readBytes(path), before);
}

#ifndef _WIN32
// The same for a file the user may not write in a folder the user may (a
// rewrite could rename a copy over it), as user nobody: root may write any
// file.
TEST(Host, SetOfAFileTheUserMayNotWriteFailsWithAConsoleLine) {
  namespace fs = std::filesystem;
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  const std::string path = scratch.copy("tagged.mp3").string();
  fs::permissions(scratch.path(), fs::perms::all);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::vector<char> before = readBytes(path);
  const char* const what[] = {"done",
                              "still root",
                              "the title did not read",
                              "a set was not refused",
                              "the console did not say, once per set, that the file could not be saved",
                              "the box no longer shows the file's title"};
  const ChildOutcome child = runInChild(
      [&] {
        if (::geteuid() == 0) return 1;
        Box box;
        box.read(path);
        takeConsoleLines();
        if (box.text("title") != "Grüße 日本") return 2;
        // Far past the tag's padding: the save would rewrite the file.
        if (box.setAttr("title", {symAtom(std::string(70000, 'c').c_str())}) != PLIMSA_ERR_GENERIC ||
            box.setAttr("year", {longAtom(1990)}) != PLIMSA_ERR_GENERIC) {
          return 3;
        }
        if (takeConsoleLines() !=
            std::vector<std::string>(2, "sonomark: error saving file: " + path + ": read-only file"))
          return 4;
        return box.text("title") == "Grüße 日本" ? 0 : 5;
      },
      std::chrono::seconds(60), true);
  if (child.exitCode == 126) GTEST_SKIP() << "cannot become an unprivileged user, and root may write any file";
  ASSERT_TRUE(child.finished) << child.what;
  ASSERT_TRUE(child.exitCode >= 0 && child.exitCode <= 5) << child.what;
  EXPECT_EQ(child.exitCode, 0) << what[child.exitCode];
  EXPECT_TRUE(readBytes(path) == before) << "the file changed";
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1) << "a file was left";
}
#endif

// A missing number and a missing text answer differently. Year gives no error and zero atoms,
// while title gives one empty symbol; text() would return a "?" string for zero atoms, so the ""
// below also proves that an atom came back.
TEST(Host, NumberWithNoValueAnswersNoAtom) {
  ScratchDir scratch;
  Box box;
  box.read(scratch.copy("tone.flac").string());
  std::vector<t_atom> out;
  EXPECT_EQ(box.getAttr("year", out), PLIMSA_ERR_NONE);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(box.text("title"), "");
  EXPECT_TRUE(takeConsoleLines().empty());
}

}  // namespace
}  // namespace sonomark::test
