// What a box holds between messages: its values, not its file. No
// descriptor stays on the audio file, the file may be replaced or removed
// between two messages, a box on a file with a large cover costs a few KiB,
// and an open that runs out of memory says so and keeps the file held.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "address_space_cap.h"
#include "child_process.h"
#include "image_bytes.h"
#include "plugin.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Descriptors of this process open on the file at `path` (by device and
// inode, so a name changed under them still counts).
int descriptorsOn(const fs::path& path) {
  struct stat want;
  if (::stat(path.c_str(), &want) != 0) return 0;
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat got;
    if (::stat(entry.path().c_str(), &got) == 0 && got.st_dev == want.st_dev && got.st_ino == want.st_ino) ++n;
  }
  return n;
}

// The outlet's messages, as text: "picture 0 image/jpeg 3 <empty> 10".
std::vector<std::string> g_sent;
void PLIMSA_CDECL collect(void*, void*, long, t_symbol* s, long ac, const t_atom* av) {
  std::string line = s ? s->s_name : "";
  for (long i = 0; i < ac; ++i) {
    line += ' ';
    if (av[i].a_type == A_LONG) {
      line += std::to_string(av[i].a_w.w_long);
    } else if (av[i].a_type == A_SYM) {
      line += av[i].a_w.w_sym->s_name[0] ? av[i].a_w.w_sym->s_name : "<empty>";
    }
  }
  g_sent.push_back(line);
}
std::vector<std::string> takeSent() {
  std::vector<std::string> out;
  out.swap(g_sent);
  return out;
}

// A copy of `fixture` holding a front cover of `bytes`, made by a handle.
fs::path withCover(const ScratchDir& scratch, const std::string& fixture, const std::string& as,
                   const TagLib::ByteVector& bytes) {
  const fs::path path = scratch.copy(fixture, as);
  TagHandle h;
  EXPECT_TRUE(h.openFile(path.c_str()));
  EXPECT_EQ(h.setPicture(bytes, 3, ""), TagStatus::Ok);
  return path;
}

// Replaces the file at `path` with `bytes` in one step, as a tag editor's
// save or a download would: a new file at the old name.
void replaceFile(const fs::path& path, const std::vector<char>& bytes) {
  const fs::path temp = path.string() + ".new";
  writeBytes(temp, bytes);
  fs::rename(temp, path);
}

// Every message that reaches the file leaves no descriptor on it, in each
// format the box holds pictures in.
TEST(HostHeld, NoDescriptorStaysOnTheFileBetweenMessages) {
  ASSERT_NE(loadSonomark(), nullptr);
  plimsa_host_set_outlet_sink(collect, nullptr);
  for (const char* fixture : {"tagged.mp3", "tagged.flac", "tone.ogg", "tone.m4a", "info.wav"}) {
    SCOPED_TRACE(fixture);
    ScratchDir scratch;
    const fs::path path = scratch.copy(fixture);
    const std::string cover = fixturePath("cover.jpg").string();
    const std::string out = (scratch.path() / "out.jpg").string();
    Box box;
    const struct {
      const char* what;
      std::function<void()> send;
    } steps[] = {
        {"read", [&] { box.read(path.string()); }},
        {"get title", [&] { box.text("title"); }},
        {"set title", [&] { box.setAttr("title", {symAtom("Held")}); }},
        {"settag",
         [&] {
           box.send("settag", {symAtom("ARTIST"), symAtom("Someone")});
         }},
        {"tags", [&] { box.send("tags"); }},
        {"setpicture", [&] { box.send("setpicture", {symAtom(cover.c_str())}); }},
        {"pictures", [&] { box.send("pictures"); }},
        {"getpicture",
         [&] {
           box.send("getpicture", {longAtom(0), symAtom(out.c_str())});
         }},
        {"clearpictures", [&] { box.send("clearpictures"); }},
        {"read again", [&] { box.read(path.string()); }},
    };
    takeConsoleLines();
    for (const auto& step : steps) {
      step.send();
      EXPECT_EQ(descriptorsOn(path), 0) << "after " << step.what;
    }
    EXPECT_EQ(takeConsoleLines(), std::vector<std::string>{});
    EXPECT_EQ(readBytes(out), readBytes(cover)) << "getpicture wrote another picture";
    EXPECT_EQ(box.text("title"), "Held");
    takeSent();
  }
  plimsa_host_set_outlet_sink(nullptr, nullptr);
}

// Another file put at the name between two messages: the box reads it anew
// at the next message that needs the file, then makes that message's change
// on it. Until then its attributes answer what it read.
TEST(HostHeld, FileReplacedBetweenTwoMessagesIsReadAnew) {
  ASSERT_NE(loadSonomark(), nullptr);
  plimsa_host_set_outlet_sink(collect, nullptr);
  const struct {
    const char* what;
    void (*message)(Box&);
    const char* artist;  // what the file and the box then hold
  } cases[] = {
      {"set artist", [](Box& b) { b.setAttr("artist", {symAtom("Changed")}); }, "Changed"},
      {"settag",
       [](Box& b) {
         b.send("settag", {symAtom("ARTIST"), symAtom("Changed")});
       },
       "Changed"},
      {"tags", [](Box& b) { b.send("tags"); }, ""},
      {"pictures", [](Box& b) { b.send("pictures"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path path = scratch.copy("tagged.mp3", "song.mp3");
    const std::vector<char> other = readBytes(fixturePath("padded.mp3"));
    Box box;
    box.read(path.string());
    ASSERT_EQ(box.text("title"), "Grüße 日本");
    replaceFile(path, other);
    EXPECT_EQ(box.text("title"), "Grüße 日本") << "a get answers what the box read";
    takeConsoleLines();
    takeSent();
    c.message(box);
    EXPECT_EQ(takeConsoleLines(), std::vector<std::string>{});
    EXPECT_EQ(box.text("title"), "Padded") << "the box did not read the new file";
    EXPECT_EQ(box.text("artist"), c.artist);
    TagHandle fresh;
    ASSERT_TRUE(fresh.openFile(path.c_str()));
    std::string title, artist;
    fresh.getText(TagField::Title, title);
    fresh.getText(TagField::Artist, artist);
    EXPECT_EQ(title, "Padded") << "the change went onto the old file's tag";
    EXPECT_EQ(artist, c.artist);
    const std::vector<std::string> sent = takeSent();
    if (std::string(c.what) == "tags") {
      EXPECT_NE(std::find(sent.begin(), sent.end(), "tag TITLE Padded"), sent.end()) << "tags answered the old file";
    }
  }
  plimsa_host_set_outlet_sink(nullptr, nullptr);
}

// The file removed between two messages: what needs the file fails with its
// line and writes nothing; the box keeps what it read, and works again once
// a file is back at the name.
TEST(HostHeld, FileRemovedBetweenTwoMessagesFailsAndTheBoxKeepsItsValues) {
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  const fs::path path = withCover(scratch, "tagged.mp3", "song.mp3", jpegBytes(5000));
  const std::string out = (scratch.path() / "out.jpg").string();
  Box box;
  box.read(path.string());
  ASSERT_EQ(box.text("title"), "Grüße 日本");
  fs::remove(path);
  takeConsoleLines();
  EXPECT_EQ(box.setAttr("title", {symAtom("Lost")}), PLIMSA_ERR_GENERIC);
  box.send("settag", {symAtom("ARTIST"), symAtom("Lost")});
  box.send("getpicture", {longAtom(0), symAtom(out.c_str())});
  box.send("clearpictures");
  const std::string gone = ": changed or removed by another program";
  const std::vector<std::string> expected = {
      "sonomark: error saving file: " + path.string() + gone, "sonomark: error saving file: " + path.string() + gone,
      "sonomark: cannot write picture to " + out, "sonomark: error saving file: " + path.string() + gone};
  EXPECT_EQ(takeConsoleLines(), expected);
  EXPECT_FALSE(fs::exists(path)) << "a set brought the file back";
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(box.text("title"), "Grüße 日本");
  EXPECT_NE(box.text("file"), "<none>");

  scratch.copy("tagged.mp3", "song.mp3");
  EXPECT_EQ(box.setAttr("title", {symAtom("Back")}), PLIMSA_ERR_NONE);
  EXPECT_EQ(box.text("title"), "Back");
  EXPECT_EQ(takeConsoleLines(), std::vector<std::string>{});
}

// After a set the box answers the saved file, its picture list and bytes
// included, though it keeps no parse of it.
TEST(HostHeld, SetsAndGetpictureAnswerTheSavedFile) {
  ASSERT_NE(loadSonomark(), nullptr);
  plimsa_host_set_outlet_sink(collect, nullptr);
  for (const char* fixture : {"tagged.mp3", "tagged.flac", "tone.ogg", "tone.m4a"}) {
    SCOPED_TRACE(fixture);
    ScratchDir scratch;
    const std::string ext = fs::path(fixture).extension().string();
    const TagLib::ByteVector first = jpegBytes(300000, 1), second = jpegBytes(200000, 2);
    const fs::path path = withCover(scratch, fixture, std::string("song") + ext, first);
    const fs::path image = scratch.path() / "second.jpg";
    writeBytes(image, std::vector<char>(second.begin(), second.end()));
    const std::string out = (scratch.path() / "out.jpg").string();
    Box box;
    box.read(path.string());
    box.send("pictures");  // the list kept from here on
    EXPECT_EQ(takeSent(), (std::vector<std::string>{"pictures 1", "picture 0 image/jpeg 3 <empty> 300000"}));
    box.send("getpicture", {longAtom(0), symAtom(out.c_str())});
    takeSent();
    EXPECT_EQ(toString(TagLib::ByteVector(readBytes(out).data(), static_cast<unsigned>(readBytes(out).size()))),
              toString(first));
    ASSERT_EQ(box.setAttr("title", {symAtom("After")}), PLIMSA_ERR_NONE);
    box.send("setpicture", {symAtom(image.c_str())});
    box.send("pictures");
    box.send("getpicture", {longAtom(0), symAtom(out.c_str())});
    const std::vector<std::string> sent = takeSent();
    EXPECT_EQ(takeConsoleLines(), std::vector<std::string>{});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "pictures 1");
    EXPECT_EQ(sent[1], "picture 0 image/jpeg 3 <empty> 200000") << "the list is the one before the set";
    EXPECT_EQ(sent[2], sent[1]);
    EXPECT_EQ(readBytes(out), readBytes(image));
    EXPECT_EQ(box.text("title"), "After");
  }
  plimsa_host_set_outlet_sink(nullptr, nullptr);
}

enum ChildResult : int { Done, NotRead, NoCap, Refused, WrongValue, Unusable, WrongLines };
const char* const kWhat[] = {"done",
                             "the fixture did not read",
                             "the cap could not be set",
                             "a box did not open its file under the cap",
                             "a box shows another value",
                             "the box failed once memory was back",
                             "the console lines are not the ones expected"};

void expectDone(const ChildOutcome& out) {
  ASSERT_TRUE(out.finished) << out.what;
  ASSERT_NE(out.exitCode, 125) << "an exception reached the host";
  ASSERT_TRUE(out.exitCode >= Done && out.exitCode <= WrongLines) << out.what;
  EXPECT_EQ(out.exitCode, Done) << kWhat[out.exitCode];
}

// Boxes on a file with a 4 MiB cover fit in 64 KiB each beyond the room one
// open needs while it reads: a box that kept the library's parse (the cover
// among it) would need 4 MiB each.
TEST(HostHeld, BoxesOnAFileWithALargeCoverCostKilobytes) {
  if (!kAddressSpaceCapWorks) GTEST_SKIP() << kAddressSpaceCapSkip;
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  const fs::path path = withCover(scratch, "tagged.mp3", "song.mp3", jpegBytes(4 * kMiB));
  constexpr int kBoxes = 200;
  const ChildOutcome out = runInChild(
      [&] {
        std::vector<std::unique_ptr<Box>> boxes;
        boxes.reserve(kBoxes);
        // The first open makes what every later one shares (symbols, the
        // library's tables): before the cap.
        boxes.push_back(std::make_unique<Box>());
        boxes.back()->read(path.string());
        if (boxes.back()->text("title") != "Grüße 日本") return NotRead;
        takeConsoleLines();
        if (!capAddressSpace(48 * kMiB + kBoxes * 64 * 1024)) return NoCap;
        for (int i = 1; i < kBoxes; ++i) {
          boxes.push_back(std::make_unique<Box>());
          boxes.back()->read(path.string());
          if (boxes.back()->text("file") == "<none>") {
            for (const std::string& line : takeConsoleLines()) std::fprintf(stderr, "box %d: %s\n", i, line.c_str());
            return Refused;
          }
        }
        for (const auto& box : boxes) {
          if (box->text("title") != "Grüße 日本") return WrongValue;
        }
        liftAddressSpaceCap();
        return takeConsoleLines().empty() ? Done : WrongLines;
      },
      std::chrono::seconds(120));
  expectDone(out);
}

// An open that runs out of memory is told as that, not as a file that does
// not open, and the box keeps the file it held; with memory back it opens.
TEST(HostHeld, OpenOutOfMemoryIsToldAndTheBoxKeepsItsFile) {
  if (!kAddressSpaceCapWorks) GTEST_SKIP() << kAddressSpaceCapSkip;
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  const std::string held = scratch.copy("tagged.flac").string();
  // Larger than the blocks the allocator keeps mapped once freed (32 MiB at
  // most), which earlier tests in this process may have left under the cap.
  const fs::path big = withCover(scratch, "padded.mp3", "big.mp3", jpegBytes(48 * kMiB));
  const ChildOutcome out = runInChild(
      [&] {
        Box box;
        box.read(held);
        if (box.text("title") != "Grüße 日本") return NotRead;
        const std::string file = box.text("file");
        takeConsoleLines();
        if (!capAddressSpace(4 * kMiB)) return NoCap;
        box.read(big.string());
        liftAddressSpaceCap();
        const std::vector<std::string> lines = takeConsoleLines();
        if (lines != std::vector<std::string>{"sonomark: out of memory opening file: " + big.string()}) {
          for (const std::string& line : lines) std::fprintf(stderr, "console: %s\n", line.c_str());
          return WrongLines;
        }
        if (box.text("file") != file || box.text("title") != "Grüße 日本") return WrongValue;
        box.read(big.string());
        if (box.text("title") != "Padded" || !takeConsoleLines().empty()) return Unusable;
        return Done;
      },
      std::chrono::seconds(120));
  expectDone(out);
}

}  // namespace
}  // namespace sonomark::test
