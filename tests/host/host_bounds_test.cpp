// The plug-in at the edges of what the host can carry: stored numbers past
// its 32-bit integers, floats of any value handed to the number setters, and
// names at the length of its path buffers.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "plugin.h"
#include "scratch.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

t_atom floatAtom(double v) {
  t_atom a{};
  atom_setfloat(&a, v);
  return a;
}

// The number as the box answers it; -1 for no value at all.
long long numberOf(Box& box, const char* name) {
  std::vector<t_atom> out;
  EXPECT_EQ(box.getAttr(name, out), PLIMSA_ERR_NONE) << name;
  if (out.empty()) return -1;
  EXPECT_EQ(out.size(), 1u);
  return atom_getlong(&out[0]);
}

// Written by the library itself, as another program would: the plug-in's
// own setters refuse what the host cannot hold.
TEST(HostBounds, StoredNumbersPastTheHostsIntegersReadAsNoValue) {
  ASSERT_NE(loadSonomark(), nullptr);
  const struct {
    unsigned int stored;
    long long shown;
  } cases[] = {{2147483647u, 2147483647}, {2147483648u, -1}, {4294967295u, -1}};
  for (const char* fixture : {"tagged.flac", "tagged.mp3"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(fixture) + " track " + std::to_string(c.stored));
      ScratchDir scratch;
      const fs::path path = scratch.copy(fixture);
      {
        TagLib::FileRef ref(path.c_str());
        ASSERT_FALSE(ref.isNull());
        ref.tag()->setTrack(c.stored);
        ASSERT_TRUE(ref.save());
      }
      Box box;
      box.read(path.string());
      takeConsoleLines();
      EXPECT_EQ(numberOf(box, "track"), c.shown);
      EXPECT_EQ(numberOf(box, "year"), 2021) << "the other field is untouched";
      EXPECT_TRUE(takeConsoleLines().empty());
    }
  }
}

// Floats go through the host's conversion to an integer: truncated, clamped
// to 32 bits, NaN as 0. What each gives must be defined, and a negative
// result fails without writing.
TEST(HostBounds, NumberSettersTakeAnyFloat) {
  ASSERT_NE(loadSonomark(), nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* label;
    double value;
    t_plimsa_err result;
    long long shown;  // -1: no value
  } cases[] = {
      {"7.9", 7.9, PLIMSA_ERR_NONE, 7},           {"-0.5", -0.5, PLIMSA_ERR_NONE, -1},
      {"nan", std::nan(""), PLIMSA_ERR_NONE, -1}, {"1e12", 1e12, PLIMSA_ERR_NONE, 2147483647},
      {"inf", inf, PLIMSA_ERR_NONE, 2147483647},  {"-inf", -inf, PLIMSA_ERR_GENERIC, 5},
      {"-3.5", -3.5, PLIMSA_ERR_GENERIC, 5},
  };
  ScratchDir scratch;
  const fs::path path = scratch.copy("tagged.flac");
  Box box;
  box.read(path.string());
  for (const char* field : {"year", "track"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(field) + " " + c.label);
      ASSERT_EQ(box.setAttr(field, {longAtom(5)}), PLIMSA_ERR_NONE);
      const std::vector<char> before = readBytes(path);
      EXPECT_EQ(box.setAttr(field, {floatAtom(c.value)}), c.result);
      if (c.result != PLIMSA_ERR_NONE) {
        EXPECT_EQ(readBytes(path), before);
      }
      EXPECT_EQ(numberOf(box, field), c.shown);
      Box fresh;
      fresh.read(path.string());
      EXPECT_EQ(numberOf(fresh, field), c.shown) << "on disk";
    }
  }
  EXPECT_TRUE(takeConsoleLines().empty());
}

// A name of `length` bytes: folders of at most 200 bytes under `root`, then
// a file whose name fills the rest.
fs::path nameOfLength(const fs::path& root, std::size_t length) {
  std::string name = root.string();
  while (length - name.size() > 1 + 200 + 1 + 20) name += "/" + std::string(200, 'd');
  const std::size_t fileLength = length - name.size() - 1;
  return fs::path(name) / (std::string(fileLength - 5, 'f') + ".flac");
}

// The path buffers hold 2047 bytes and a terminator. A name that fits goes
// on to the look-up and opens; one byte more is "file not found", even
// though the file is there, and nothing is written past a buffer.
TEST(HostBounds, ReadNamesOfTheBufferSizeAndOneMore) {
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  const fs::path held = scratch.copy("tone.flac");
  for (const std::size_t length : {std::size_t{2047}, std::size_t{2048}}) {
    SCOPED_TRACE(length);
    const fs::path path = nameOfLength(scratch.path(), length);
    ASSERT_EQ(path.string().size(), length);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(fixturePath("tagged.flac"), path, ec);
    ASSERT_FALSE(ec) << ec.message();

    Box box;
    box.read(held.string());
    const std::string heldName = box.text("file");
    takeConsoleLines();
    box.read(path.string());
    const std::vector<std::string> lines = takeConsoleLines();
    if (length < 2048) {
      EXPECT_TRUE(lines.empty()) << lines.front();
      EXPECT_EQ(box.text("title"), "Grüße 日本");
      EXPECT_NE(box.text("file"), heldName);
    } else {
      // The host's console cuts the line; what shows must be the start of it.
      const std::string line = "sonomark: file not found: " + path.string();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_GT(lines[0].size(), 30u);
      EXPECT_EQ(line.compare(0, lines[0].size(), lines[0]), 0) << lines[0];
      EXPECT_EQ(box.text("title"), "");
      EXPECT_EQ(box.text("file"), heldName);
    }
  }
}

}  // namespace
}  // namespace sonomark::test
