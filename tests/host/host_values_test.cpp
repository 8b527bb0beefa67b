// Values as typed: what each kind of atom stores in a text attribute and a
// number attribute, the symbols a number refuses (with a line, nothing
// written), and the box's settings for the file's form.
#include <gtest/gtest.h>

#include "plugin.h"
#include "scratch.h"

namespace sonomark::test {
namespace {

// Drives a Box through setAttr and getAttr and compares the error code, the value read back and
// the console lines with what is expected. Fixtures are copied into a ScratchDir first, so a set
// writes to the copy. Console lines are shared state: takeConsoleLines returns those posted since
// its last call, so a check also clears them, and a stray line fails whichever check comes next.
t_atom floatAtom(double v) {
  t_atom a{};
  atom_setfloat(&a, v);
  return a;
}

// Keeps one entry per atom: an atom of another type becomes a placeholder, so it shows up as a
// mismatch and its s_name is not read.
std::vector<std::string> symbols(const std::vector<t_atom>& atoms) {
  std::vector<std::string> out;
  for (const t_atom& a : atoms) out.push_back(atom_gettype(&a) == A_SYM ? atom_getsym(&a)->s_name : "<not a symbol>");
  return out;
}

// Atoms are joined by one space, while spaces inside a symbol survive. A float keeps its decimal
// point, so 2.0 is stored as "2.0", not "2". The empty list comes last, when both attributes still
// hold "two  spaces", so it also shows that no atoms clears the text.
TEST(HostValues, TextStoresEveryAtomAsTheHostPrintsIt) {
  const struct {
    std::vector<t_atom> atoms;
    const char* stored;
  } cases[] = {
      {{longAtom(1999)}, "1999"},
      {{longAtom(-7)}, "-7"},
      {{floatAtom(3.5)}, "3.5"},
      {{floatAtom(2.0)}, "2.0"},
      {{floatAtom(0.1)}, "0.1"},
      {{floatAtom(1e20)}, "1e+20"},
      {{symAtom("Björk"), symAtom("Guðmundsdóttir")}, "Björk Guðmundsdóttir"},
      {{symAtom("side"), longAtom(2), symAtom("of"), floatAtom(3.0)}, "side 2 of 3.0"},
      {{symAtom("two  spaces")}, "two  spaces"},
      {{}, ""},
  };
  ScratchDir scratch;
  Box box;
  box.read(scratch.copy("tagged.mp3").string());
  for (const auto& c : cases) {
    for (const char* attr : {"title", "comment"}) {
      EXPECT_EQ(box.setAttr(attr, c.atoms), PLIMSA_ERR_NONE) << attr << " " << c.stored;
      EXPECT_EQ(box.text(attr), c.stored) << attr;
    }
  }
  EXPECT_TRUE(takeConsoleLines().empty());
}

// Symbols are read as decimal despite leading zeros ("07" gives 7), and floats are cut, not
// rounded: 9.7 gives 9. Successive values for one attribute differ, so a set that did nothing
// would fail the read-back.
TEST(HostValues, NumberTakesAWholeNumbersTextAndRefusesAnyOtherSymbol) {
  ScratchDir scratch;
  const std::string path = scratch.copy("tagged.mp3").string();
  Box box;
  box.read(path);
  // Years of four digits: the file's ID3v2.3 tag holds no other (a shorter
  // one the library drops, and the read-back fails the set).
  const struct {
    const char* attr;
    t_atom atom;
    t_atom_long taken;
  } taken[] = {{"year", symAtom("2001"), 2001},   {"year", symAtom("01999"), 1999}, {"year", longAtom(1987), 1987},
               {"year", floatAtom(1990.7), 1990}, {"track", symAtom("07"), 7},      {"track", symAtom("3"), 3},
               {"track", longAtom(12), 12},       {"track", floatAtom(9.7), 9}};
  for (const auto& c : taken) {
    const char* attr = c.attr;
    {
      EXPECT_EQ(box.setAttr(attr, {c.atom}), PLIMSA_ERR_NONE) << attr << " " << c.taken;
      std::vector<t_atom> out;
      ASSERT_EQ(box.getAttr(attr, out), PLIMSA_ERR_NONE);
      ASSERT_EQ(out.size(), 1u) << attr;
      EXPECT_EQ(atom_getlong(&out[0]), c.taken) << attr;
    }
  }
  EXPECT_TRUE(takeConsoleLines().empty());
  // Taken after the accepted sets, so the final comparison covers the refused ones alone.
  const std::vector<char> before = readBytes(path);
  for (const char* attr : {"year", "track"}) {
    // The whole text must be a number: "3/12" is not taken as 3, nor "12a" as 12. The last entry
    // has twenty digits, more than a signed 64-bit integer holds.
    for (const char* refused : {"2001-05-03", "3/12", "on", "abc", "", "12a", " 7", "-", "99999999999999999999"}) {
      EXPECT_EQ(box.setAttr(attr, {symAtom(refused)}), PLIMSA_ERR_GENERIC) << attr << " " << refused;
      const std::vector<std::string> line = {std::string("sonomark: ") + attr + " takes a whole number, not \"" +
                                             refused + "\", nothing written: " + path};
      EXPECT_EQ(takeConsoleLines(), line);
    }
  }
  EXPECT_EQ(readBytes(path), before);
}

TEST(HostValues, SettingsRefuseWhatTheyDoNotTakeAndNameTheOpenFile) {
  Box box;
  EXPECT_EQ(box.setAttr("durable", {symAtom("on")}), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(box.setAttr("id3v2version", {longAtom(5)}), PLIMSA_ERR_GENERIC);
  // Refused rather than cut to 3, unlike a float given to year or track.
  EXPECT_EQ(box.setAttr("id3v2version", {floatAtom(3.5)}), PLIMSA_ERR_GENERIC);
  const std::vector<std::string> closed = {
      "sonomark: durable takes a whole number, not \"on\", nothing changed",
      "sonomark: id3v2version takes 3 or 4, not \"5\", nothing changed",
      "sonomark: id3v2version takes 3 or 4, not \"3.5\", nothing changed",
  };
  EXPECT_EQ(takeConsoleLines(), closed);
  std::vector<t_atom> out;
  // Every set so far was refused, so these are a new box's values: durable 1, id3v2version 4.
  ASSERT_EQ(box.getAttr("durable", out), PLIMSA_ERR_NONE);
  EXPECT_EQ(atom_getlong(&out[0]), 1);
  ASSERT_EQ(box.getAttr("id3v2version", out), PLIMSA_ERR_NONE);
  EXPECT_EQ(atom_getlong(&out[0]), 4);
  EXPECT_EQ(box.getAttr("tagtypes", out), PLIMSA_ERR_GENERIC) << "no file, no tags to show";

  // Set before any file is read; the version must outlast the read and the refused "two" to shape
  // the new tag.
  EXPECT_EQ(box.setAttr("durable", {symAtom("0")}), PLIMSA_ERR_NONE);
  EXPECT_EQ(box.setAttr("id3v2version", {symAtom("3")}), PLIMSA_ERR_NONE);
  ScratchDir scratch;
  const std::string path = scratch.copy("tone.mp3").string();
  box.read(path);
  EXPECT_EQ(box.setAttr("id3v2version", {symAtom("two")}), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(takeConsoleLines(),
            std::vector<std::string>{"sonomark: id3v2version takes 3 or 4, not \"two\", nothing changed: " + path});
  // An open file without tags answers with no atoms and no error, whereas no file at all is an
  // error.
  ASSERT_EQ(box.getAttr("tagtypes", out), PLIMSA_ERR_NONE);
  EXPECT_TRUE(out.empty()) << "a file with no tag";
  ASSERT_EQ(box.setAttr("title", {symAtom("New")}), PLIMSA_ERR_NONE);
  ASSERT_EQ(box.getAttr("tagtypes", out), PLIMSA_ERR_NONE);
  EXPECT_EQ(symbols(out), std::vector<std::string>{"ID3v2.3"}) << "the box's version for a new tag";
  // This refusal posts no line, as the empty console at the end confirms.
  EXPECT_EQ(box.setAttr("tagtypes", {symAtom("APE")}), PLIMSA_ERR_GENERIC);

  box.read(scratch.copy("padded-v1.mp3").string());
  ASSERT_EQ(box.getAttr("tagtypes", out), PLIMSA_ERR_NONE);
  EXPECT_EQ(symbols(out), (std::vector<std::string>{"ID3v2.3", "ID3v1"}));
  EXPECT_TRUE(takeConsoleLines().empty());
}

}  // namespace
}  // namespace sonomark::test
