// The plug-in as the host sees it: what main registers, and the accessors'
// answers and console lines that scripts cannot reach.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "platform.h"
#include "plugin.h"
#include "scratch.h"
#include "tag/tag_field.h"

namespace sonomark::test {
namespace {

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
