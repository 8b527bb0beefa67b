// Many boxes in one host: more than the process has file descriptors, and a
// long run of opens, gets, sets and closes that must not leak.
#include <sys/resource.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "format_cases.h"
#include "plugin.h"
#include "scratch.h"
#include "tag/tag_field.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

std::size_t openDescriptors() {
  // Listing the folder holds a descriptor of its own, so the count is one high; two counts
  // compared with each other cancel that out.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A box holds no descriptor between messages: far more boxes than the
// process has descriptors all open and save. With none free at all, an open
// and a set fail alone, with their lines, and the box keeps its file.
TEST(HostLimits, BoxesBeyondTheDescriptorLimitWorkAndAnOpenWithNoneFreeFailsAlone) {
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  constexpr int kBoxes = 80;
  std::vector<std::string> paths;
  for (int i = 0; i < kBoxes; ++i) paths.push_back(scratch.copy("tagged.flac", std::to_string(i) + ".flac").string());
  const std::string other = scratch.copy("padded.mp3").string();

  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(openDescriptors() + 8);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  std::vector<std::unique_ptr<Box>> boxes;
  takeConsoleLines();
  for (const std::string& p : paths) {
    boxes.push_back(std::make_unique<Box>());
    boxes.back()->read(p);
  }
  std::vector<std::string> lines = takeConsoleLines();
  int working = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i]->text("file") == "<none>") continue;
    ++working;
    EXPECT_EQ(boxes[i]->text("title"), "Grüße 日本");
    EXPECT_EQ(boxes[i]->setAttr("title", {symAtom("still works")}), PLIMSA_ERR_NONE);
  }
  EXPECT_EQ(working, kBoxes) << "boxes hold descriptors between messages";
  EXPECT_EQ(lines, std::vector<std::string>{});

  low.rlim_cur = 0;  // no descriptor can be opened, whatever the holes below the limit
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  Box& box = *boxes.front();
  box.read(other);
  const t_plimsa_err set = box.setAttr("title", {symAtom("no descriptor")});
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  lines = takeConsoleLines();
  EXPECT_EQ(set, PLIMSA_ERR_GENERIC);
  const std::vector<std::string> expected = {
      "sonomark: error opening file: " + other,
      "sonomark: error saving file: " + paths.front() + ": a read or write failed"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(box.text("title"), "still works");
  EXPECT_EQ(box.setAttr("title", {symAtom("works again")}), PLIMSA_ERR_NONE);
  EXPECT_EQ(boxes[1]->text("title"), "still works");
}

TEST(HostLimits, LongRunLeaksNoDescriptors) {
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  std::vector<std::string> paths;
  for (const FormatCase& c : formatCases()) paths.push_back(scratch.copy(c.fixture, c.copyAs).string());
  // Counted after the plug-in is loaded and the copies are made, so neither shows up as a leak.
  const std::size_t before = openDescriptors();
  for (int round = 0; round < 20; ++round) {
    for (const std::string& p : paths) {
      Box box;
      box.read(p);
      ASSERT_NE(box.text("file"), "<none>") << p;
      for (const TagFieldInfo& row : tagFields()) {
        std::vector<t_atom> out;
        EXPECT_EQ(box.getAttr(row.name, out), PLIMSA_ERR_NONE) << row.name;
      }
      // Round 0 writes "even" and track 1, round 1 "odd" and track 2, so each round's values
      // differ from the last.
      EXPECT_EQ(box.setAttr("title", {symAtom(round % 2 ? "odd" : "even")}), PLIMSA_ERR_NONE) << p;
      EXPECT_EQ(box.setAttr("track", {longAtom(round + 1)}), PLIMSA_ERR_NONE) << p;
      box.send("close");
    }
  }
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_TRUE(takeConsoleLines().empty());
}

}  // namespace
}  // namespace sonomark::test
