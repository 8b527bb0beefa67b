// The record an in-place save leaves beside the file: what decodes, and what
// the next open may apply it to.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tag/save/save_record.h"

namespace sonomark::test {
namespace {

std::vector<char> bytes(const std::string& s) { return std::vector<char>(s.begin(), s.end()); }

// A save that changed "old" to "NEW" at 4, grew the file from 16 to 20
// bytes and wrote "tail" at its old end.
SaveRecord sample() {
  SaveRecord r;
  r.oldLength = 16;
  r.newLength = 20;
  r.regions.push_back({4, bytes("old"), bytes("NEW")});
  r.regions.push_back({16, {}, bytes("tail")});
  return r;
}

TEST(SaveRecord, DecodesWhatItEncodedInEitherDirection) {
  for (const SaveRecord::Direction d : {SaveRecord::Direction::Forward, SaveRecord::Direction::Back}) {
    SaveRecord r = sample();
    r.direction = d;
    std::vector<char> encoded = r.encode();
    SaveRecord back;
    ASSERT_TRUE(back.decode(encoded));
    EXPECT_EQ(back.direction, d);
    EXPECT_EQ(back.oldLength, 16u);
    EXPECT_EQ(back.newLength, 20u);
    ASSERT_EQ(back.regions.size(), 2u);
    EXPECT_EQ(back.regions[1].offset, 16u);
    EXPECT_TRUE(back.regions[1].before.empty());
    EXPECT_EQ(back.regions[1].after, bytes("tail"));
  }
  // Turning a record back is a one-byte write at a known place.
  std::vector<char> encoded = sample().encode();
  encoded[SaveRecord::kDirectionAt] = static_cast<char>(SaveRecord::Direction::Back);
  SaveRecord turned;
  ASSERT_TRUE(turned.decode(encoded));
  EXPECT_EQ(turned.direction, SaveRecord::Direction::Back);
}

// What a power loss or a kill can leave of a record: any of these must read
// as "not a whole record", so the next open leaves the file alone.
TEST(SaveRecord, RefusesATornRecord) {
  const std::vector<char> whole = sample().encode();
  struct Tear {
    const char* what;
    std::vector<char> (*make)(std::vector<char>);
  };
  const Tear tears[] = {
      {"cut after the header", [](std::vector<char> b) { return std::vector<char>(b.begin(), b.begin() + 40); }},
      {"cut before its end marker", [](std::vector<char> b) { return std::vector<char>(b.begin(), b.end() - 1); }},
      {"body zeroed (length kept, bytes lost)",
       [](std::vector<char> b) {
         std::memset(b.data() + 24, 0, b.size() - 24 - 24);
         return b;
       }},
      // The last bytes before the checksum and end marker are the new
      // bytes "tail": the layout stays whole, only the checksum can tell.
      {"one of the new bytes changed",
       [](std::vector<char> b) {
         b[b.size() - 16 - 8 - 1] ^= 1;
         return b;
       }},
      {"the new bytes zeroed",
       [](std::vector<char> b) {
         std::memset(b.data() + b.size() - 16 - 8 - 4, 0, 4);
         return b;
       }},
      {"an unknown direction",
       [](std::vector<char> b) {
         b[SaveRecord::kDirectionAt] = 'X';
         return b;
       }},
      {"longer than it says", [](std::vector<char> b) {
         b.push_back('\0');
         return b;
       }}};
  for (const Tear& t : tears) {
    SCOPED_TRACE(t.what);
    SaveRecord r;
    EXPECT_FALSE(r.decode(t.make(whole)));
    EXPECT_TRUE(SaveRecord::looksLikeOne(t.make(whole))) << "still a record, not a copy, to the next open";
  }
}

// The file as the next open finds it: only bytes the save found or wrote,
// or zeros where it grew the file, let the record be applied.
TEST(SaveRecord, MatchesOnlyAFileHoldingWhatTheSaveFoundOrWrote) {
  const SaveRecord r = sample();
  struct State {
    const char* what;
    std::string file;
    bool matches;
  };
  const std::string before = "abcdoldefghijklm";  // 16 bytes
  const State states[] = {
      {"untouched", before, true},
      {"done", "abcdNEWefghijklmtail", true},
      {"half the region written", "abcdNEdefghijklm", true},
      {"grown, its bytes not yet there", std::string("abcdNEWefghijklm") + std::string(4, '\0'), true},
      {"grown part way", "abcdoldefghijklmta", true},
      {"another program's byte in a region", "abcdOxdefghijklm", false},
      // Shorter than the save's growth, so the length alone cannot tell it.
      {"another program appended fewer bytes than the save adds", "abcdoldefghijklmxy", false},
      {"longer than either length", "abcdNEWefghijklmtail!", false},
      {"shorter than either length", "abcdNEW", false},
  };
  for (const State& s : states) {
    SCOPED_TRACE(s.what);
    auto read = [&](std::uint64_t at, char* out, std::size_t n) {
      if (at + n > s.file.size()) return false;
      std::memcpy(out, s.file.data() + at, n);
      return true;
    };
    EXPECT_EQ(r.matches(s.file.size(), read), s.matches);
  }
}

}  // namespace
}  // namespace sonomark::test
