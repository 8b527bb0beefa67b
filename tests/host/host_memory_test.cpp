// A box that runs out of memory on a set: a title far beyond any tag, set
// under a cap on the address space (in a child process, so the cap is its
// own), must be told like any failed save, leave the file as it was, and
// leave the box working once memory is back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "address_space_cap.h"
#include "child_process.h"
#include "plugin.h"
#include "scratch.h"

namespace sonomark::test {
namespace {

enum ChildResult : int { Done, NotRead, NoCap, WrongCode, WrongLines, FileChanged, WrongTitle, Unusable };

const char* const kWhat[] = {"done",
                             "the fixture did not read",
                             "the cap could not be set",
                             "the set did not answer PLIMSA_ERR_GENERIC",
                             "the console did not say, once, that the file could not be saved",
                             "the file changed",
                             "the box no longer shows the file's title",
                             "the box failed once memory was back"};

TEST(HostMemory, HugeTitleUnderAMemoryCapIsAnErrorSavingAndTheBoxGoesOn) {
  if (!kAddressSpaceCapWorks) GTEST_SKIP() << kAddressSpaceCapSkip;
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  const std::string path = scratch.copy("tagged.mp3", "song.mp3").string();
  const std::vector<char> before = readBytes(path);
  const ChildOutcome out = runInChild(
      [&] {
        constexpr std::uint64_t kMiB = 1024 * 1024;
        Box box;
        box.read(path);
        if (box.text("title") != "Grüße 日本") return NotRead;
        // The host keeps its own copy of a symbol's text: made before the cap.
        const t_atom huge = symAtom(std::string(100 * kMiB, 't').c_str());
        takeConsoleLines();
        if (!capAddressSpace(64 * kMiB)) return NoCap;
        const t_plimsa_err err = box.setAttr("title", {huge});
        liftAddressSpaceCap();
        const std::vector<std::string> lines = takeConsoleLines();
        if (err != PLIMSA_ERR_GENERIC) return WrongCode;
        if (lines != std::vector<std::string>{"sonomark: error saving file: " + path + ": out of memory"}) {
          for (const std::string& line : lines) std::fprintf(stderr, "console: %s\n", line.c_str());
          return WrongLines;
        }
        if (readBytes(path) != before) return FileChanged;
        if (box.text("title") != "Grüße 日本") return WrongTitle;
        if (box.setAttr("title", {symAtom("After")}) != PLIMSA_ERR_NONE || box.text("title") != "After") {
          return Unusable;
        }
        return Done;
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(out.finished) << out.what;
  ASSERT_NE(out.exitCode, 125) << "an exception reached the host";
  ASSERT_TRUE(out.exitCode >= Done && out.exitCode <= Unusable) << out.what;
  EXPECT_EQ(out.exitCode, Done) << kWhat[out.exitCode];
}

}  // namespace
}  // namespace sonomark::test
