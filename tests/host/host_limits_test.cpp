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

TEST(HostLimits, BoxesBeyondTheDescriptorLimitFailAloneAndTheRestWork) {
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  constexpr int kBoxes = 80;
  std::vector<std::string> paths;
  for (int i = 0; i < kBoxes; ++i) paths.push_back(scratch.copy("tagged.flac", std::to_string(i) + ".flac").string());

  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  // Only the soft limit drops, so the old one can be put back without privileges. With 10 counted
  // as open the limit becomes 50, too few for 80 boxes that each hold a file.
  low.rlim_cur = static_cast<rlim_t>(openDescriptors() + 40);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  // All boxes stay alive together, so what they hold adds up until the limit is hit.
  std::vector<std::unique_ptr<Box>> boxes;
  takeConsoleLines();
  for (const std::string& p : paths) {
    boxes.push_back(std::make_unique<Box>());
    boxes.back()->read(p);
  }
  const std::vector<std::string> lines = takeConsoleLines();
  int working = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i]->text("file") == "<none>") continue;
    ++working;
    EXPECT_EQ(boxes[i]->text("title"), "Grüße 日本");
    // Runs with the limit still low: a box that did open must also be able to save.
    EXPECT_EQ(boxes[i]->setAttr("title", {symAtom("still works")}), PLIMSA_ERR_NONE);
  }
  // Nothing between lowering the limit and this line may return early, hence EXPECT in the loop:
  // an ASSERT there would leave the low limit to later tests.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);

  EXPECT_GT(working, 0);
  EXPECT_LT(working, kBoxes) << "the limit was not reached";
  // One line per refused box: 35 working means 45 lines.
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kBoxes - working));
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("sonomark: error opening file: ", 0), 0u) << line;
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
