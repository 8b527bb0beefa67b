// The stream beneath the library, driven directly as the library drives it,
// step by step beside TagLib's own in-memory stream doing the same edits:
// both must read the same after every step, and the file after commit() must
// hold exactly the in-memory stream's bytes. Shifting edits (insert, remove)
// go through the rewritten copy, several in one save.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <taglib/tbytevectorstream.h>

#include "scratch.h"
#include "tag/save/safe_stream.h"
#include "tag/save/save_engine.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

struct Edit {
  char kind;  // 'w' write at, 'i' insert, 'r' remove, 't' truncate
  long long at;
  std::string bytes;  // written or inserted
  size_t count = 0;   // replaced (insert) or removed
};

struct EditCase {
  const char* name;
  std::vector<Edit> edits;
};

const EditCase kCases[] = {
    {"overwrites_in_place", {{'w', 3, "abc"}, {'w', 5, "XYZ"}, {'w', 40, "end"}, {'w', 43, "+tail"}}},
    {"one_insert_shifts_the_rest", {{'i', 4, "inserted", 0}, {'w', 0, "W"}}},
    {"two_shifting_edits_in_one_save", {{'i', 4, "longer", 2}, {'r', 10, "", 5}, {'w', 2, "after"}}},
    {"insert_then_writes_over_and_past_it", {{'i', 8, "12345", 1}, {'w', 6, "abcdefghij"}, {'w', 46, "grown"}}},
    {"remove_then_insert_at_the_same_place", {{'r', 5, "", 10}, {'i', 5, "back", 0}, {'t', 20, ""}}},
    {"edits_that_reach_the_end_stay_overwrites", {{'i', 40, "new end", 4}, {'r', 30, "", 100}, {'t', 36, ""}}},
    {"truncate_then_grow_reads_zeros", {{'t', 10, ""}, {'t', 16, ""}, {'w', 16, "x"}}},
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

void apply(const Edit& e, TagLib::IOStream& s) {
  const TagLib::ByteVector bytes(e.bytes.data(), static_cast<unsigned int>(e.bytes.size()));
  switch (e.kind) {
    case 'w':
      s.seek(e.at);
      s.writeBlock(bytes);
      break;
    case 'i':
      s.insert(bytes, e.at, e.count);
      break;
    case 'r':
      s.removeBlock(e.at, e.count);
      break;
    case 't':
      s.truncate(e.at);
      break;
  }
}

std::string contents(TagLib::IOStream& s) {
  s.seek(0);
  const TagLib::ByteVector all = s.readBlock(static_cast<size_t>(s.length()));
  return std::string(all.data(), all.size());
}

class SafeStreamEdits : public testing::TestWithParam<EditCase> {};

TEST_P(SafeStreamEdits, ReadAndCommitWhatTheLibrarysOwnStreamHolds) {
  ScratchDir scratch;
  const fs::path path = scratch.path() / "stream.bin";
  std::string start;
  for (int i = 0; i < 50; ++i) start.push_back(static_cast<char>('A' + i % 26));
  writeBytes(path, std::vector<char>(start.begin(), start.end()));

  TagLib::ByteVector memory(start.data(), static_cast<unsigned int>(start.size()));
  TagLib::ByteVectorStream expected(memory);
  std::unique_ptr<SaveEngine> engine = SaveEngine::open(FileSystem::native(), path.native());
  ASSERT_TRUE(engine);
  SafeStream stream(*engine);
  for (std::size_t i = 0; i < GetParam().edits.size(); ++i) {
    SCOPED_TRACE("after edit " + std::to_string(i + 1));
    apply(GetParam().edits[i], expected);
    apply(GetParam().edits[i], stream);
    ASSERT_EQ(contents(stream), contents(expected));
  }
  ASSERT_TRUE(engine->commit());
  const std::vector<char> onDisk = readBytes(path);
  EXPECT_EQ(std::string(onDisk.begin(), onDisk.end()), contents(expected));
  EXPECT_EQ(contents(stream), contents(expected)) << "the stream reads the committed file";
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(scratch.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{path}) << "nothing beside the file";
}

// The library reads a file in small pieces, jumping between its start and
// its end (ID3v2, then APE and ID3v1, then the first frame): every piece,
// in this order, from a file a few times larger than the read cache, reads
// the file's own bytes, with nothing pending and with a pending edit.
TEST(SafeStream, SmallReadsInTurnAcrossALargeFileReadItsBytes) {
  constexpr long long kSize = 20'000;
  const struct {
    long long at;
    std::size_t n;
  } reads[] = {{0, 10},          {0, 4000},         {8190, 3},           {kSize - 128, 3},  {kSize - 3, 3},
               {kSize - 32, 32}, {kSize - 160, 32}, {1176, 4},           {kSize - 8192, 8}, {kSize - 8193, 2},
               {8190, 4},        {kSize - 1, 1},    {kSize - 1, 100},    {3, 8191},         {100, 8192},
               {12'000, 5000},   {kSize / 2, 1},    {kSize - 8192, 8192}};
  ScratchDir scratch;
  const fs::path path = scratch.path() / "stream.bin";
  std::vector<char> bytes(kSize);
  std::uint32_t x = 1;
  for (char& b : bytes) {
    x = x * 1103515245u + 12345u;  // no short period, so a shifted window shows
    b = static_cast<char>(x >> 24);
  }
  writeBytes(path, bytes);
  std::unique_ptr<SaveEngine> engine = SaveEngine::open(FileSystem::native(), path.native());
  ASSERT_TRUE(engine);
  SafeStream stream(*engine);
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending ? "with an edit pending" : "nothing pending");
    if (pending) {
      stream.seek(5000);
      stream.writeBlock(TagLib::ByteVector("edit", 4));
      std::copy_n("edit", 4, bytes.begin() + 5000);
    }
    for (const auto& r : reads) {
      stream.seek(r.at);
      const TagLib::ByteVector got = stream.readBlock(r.n);
      const std::size_t n = static_cast<std::size_t>(std::min<long long>(r.n, kSize - r.at));
      ASSERT_EQ(std::string(got.data(), got.size()), std::string(bytes.data() + r.at, n)) << r.at << " +" << r.n;
    }
  }
}

// A shift moves the bytes after the edit in place when they are few and a
// small part of the file (tags after the audio), else through a copy.
TEST(SafeStream, ShiftsAShortTailInPlaceAndALongOneThroughACopy) {
  const struct {
    long long at;
    bool inPlace;
  } cases[] = {{64 * 1024 - 100, true}, {100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    ScratchDir scratch;
    const fs::path path = scratch.path() / "stream.bin";
    std::vector<char> start(64 * 1024);
    for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<char>(i * 7);
    writeBytes(path, start);
    FileIdentity before;
    ASSERT_TRUE(FileSystem::native().identity(path.native(), before));

    std::unique_ptr<SaveEngine> engine = SaveEngine::open(FileSystem::native(), path.native());
    ASSERT_TRUE(engine);
    SafeStream stream(*engine);
    stream.insert(TagLib::ByteVector("inserted", 8), c.at, 2);
    ASSERT_TRUE(engine->commit());
    std::vector<char> want = start;
    want.erase(want.begin() + c.at, want.begin() + c.at + 2);
    want.insert(want.begin() + c.at, {'i', 'n', 's', 'e', 'r', 't', 'e', 'd'});
    EXPECT_EQ(readBytes(path), want);
    FileIdentity after;
    ASSERT_TRUE(FileSystem::native().identity(path.native(), after));
    EXPECT_EQ(after.index == before.index, c.inPlace);
  }
}

// A malformed header can claim a size near 2^64; such an edit runs to the
// end of the file, as it would on a real one, whatever sum it would wrap.
TEST(SafeStream, EditsClaimingMoreThanTheFileHoldsRunToItsEnd) {
  const struct {
    const char* name;
    bool insert;
    size_t count;
  } cases[] = {{"insert, 2^64 - 1", true, SIZE_MAX},
               {"insert, 2^64 - 5", true, SIZE_MAX - 4},
               {"remove, 2^64 - 1", false, SIZE_MAX},
               {"remove, 2^64 - 5", false, SIZE_MAX - 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path path = scratch.path() / "stream.bin";
    writeBytes(path, std::vector<char>(50, 'x'));
    std::unique_ptr<SaveEngine> engine = SaveEngine::open(FileSystem::native(), path.native());
    ASSERT_TRUE(engine);
    SafeStream stream(*engine);
    if (c.insert) {
      stream.insert(TagLib::ByteVector("new", 3), 10, c.count);
    } else {
      stream.removeBlock(10, c.count);
    }
    ASSERT_TRUE(engine->commit());
    EXPECT_EQ(contents(stream), std::string(10, 'x') + (c.insert ? "new" : ""));
  }
}

INSTANTIATE_TEST_SUITE_P(All, SafeStreamEdits, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EditCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace sonomark::test
