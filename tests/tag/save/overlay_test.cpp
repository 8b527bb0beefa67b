// The overlay of pending writes, step by step against a plain byte model:
// after every operation every range of the logical bytes must read as the
// model says, and the pending extents must stay apart.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tag/save/overlay.h"

namespace sonomark::test {
namespace {

// For 'w', `at` is the offset of the first byte. For 'c' and 'e' it is the new length, and `bytes`
// stays empty.
struct Op {
  char kind;  // 'w' write, 'c' cut, 'e' extend
  std::uint64_t at;
  std::string bytes;  // for writes
  bool ok = true;     // what write() must answer
};

struct Sequence {
  const char* name;
  std::vector<Op> ops;
};

// Twenty bytes, no two alike, so a byte fetched from the wrong offset shows up as a mismatch.
const std::string kBase = "0123456789ABCDEFGHIJ";

// In the first sequence the writes give 2..4, then 2..7, then 0..7, and "zz" stands apart at
// 10..12. "123456" at 5..11 bridges the two into 0..12, and "+" touches the end. In the third, the
// write at 30 is refused because the length is only 26. After the cut to 3 and the extension to
// 25, bytes 3 to 24 must read as zeros, not as the old base.
const Sequence kSequences[] = {
    {"writes_that_overlap_or_touch_merge",
     {{'w', 2, "ab"}, {'w', 3, "cdef"}, {'w', 0, "xy"}, {'w', 10, "zz"}, {'w', 5, "123456"}, {'w', 12, "+"}}},
    {"a_cut_through_a_pending_write", {{'w', 5, "abcdef"}, {'c', 8, ""}, {'w', 8, "XY"}, {'e', 14, ""}, {'c', 6, ""}}},
    {"writes_and_extensions_past_the_base",
     {{'w', 18, "abcdef"}, {'w', 24, "gh"}, {'w', 30, "gap", false}, {'e', 28, ""}, {'c', 3, ""}, {'e', 25, ""}}},
    {"reads_through_a_write_that_starts_before_them", {{'w', 4, "abcdefgh"}, {'w', 14, "ij"}}},
    {"everything_cut_then_written_anew", {{'c', 0, ""}, {'w', 1, "no", false}, {'w', 0, "new"}, {'e', 5, ""}}},
    {"overwrites_inside_one_write",
     {{'w', 2, "abcdefgh"}, {'w', 4, "XY"}, {'w', 9, "Z"}, {'w', 10, "QQ"}, {'w', 1, "<"}}},
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

void apply(const Op& op, Overlay& overlay, std::string& model) {
  switch (op.kind) {
    case 'w':
      ASSERT_EQ(overlay.stage(op.at, op.bytes.data(), op.bytes.size()), op.ok);
      // A refused write leaves the model alone, so the comparison that follows also proves that
      // the overlay did not change.
      if (!op.ok) return;
      if (model.size() < op.at + op.bytes.size()) model.resize(op.at + op.bytes.size(), '\0');
      model.replace(op.at, op.bytes.size(), op.bytes);
      break;
    case 'c':
      overlay.cut(op.at);
      // Without the test, a cut beyond the end would lengthen the model.
      if (op.at < model.size()) model.resize(op.at);
      break;
    case 'e':
      overlay.extend(op.at);
      if (op.at > model.size()) model.resize(op.at, '\0');
      break;
  }
}

void expectMatches(const Overlay& overlay, const std::string& model) {
  ASSERT_EQ(overlay.length(), model.size());
  // The base refuses to read past its own 20 bytes, so the overlay has to supply the zeros of an
  // extended tail itself.
  const Overlay::ReadBase base = [](std::uint64_t at, char* out, std::size_t n) {
    if (at + n > kBase.size()) return false;
    kBase.copy(out, n, at);
    return true;
  };
  for (std::size_t from = 0; from <= model.size(); ++from) {
    for (std::size_t to = from; to <= model.size(); ++to) {
      // No base or written byte is '?', so a byte that read() leaves unfilled cannot pass for a
      // right one.
      std::string got(to - from, '?');
      ASSERT_TRUE(overlay.read(from, got.data(), got.size(), base)) << from << ".." << to;
      ASSERT_EQ(got, model.substr(from, to - from)) << from << ".." << to;
    }
  }
  std::uint64_t end = 0;
  for (const auto& [offset, bytes] : overlay.extents()) {
    // The comparison is strict: extents 2..4 and 4..6 touch and must be one. An `end` of 0 means
    // that no extent has been seen yet.
    EXPECT_TRUE(end == 0 || offset > end) << "extents at " << end << " and " << offset << " should have merged";
    EXPECT_FALSE(bytes.empty());
    end = offset + bytes.size();
  }
  EXPECT_LE(end, overlay.length());
}

class OverlaySequences : public testing::TestWithParam<Sequence> {};

TEST_P(OverlaySequences, EveryStepReadsAsTheModel) {
  Overlay overlay;
  overlay.reset(kBase.size());
  std::string model = kBase;
  for (std::size_t i = 0; i < GetParam().ops.size(); ++i) {
    SCOPED_TRACE("after step " + std::to_string(i + 1));
    apply(GetParam().ops[i], overlay, model);
    expectMatches(overlay, model);
    // A fatal assertion only leaves the helper it stands in, so the loop has to stop here itself.
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(overlay.changed(), model != kBase);
}

INSTANTIATE_TEST_SUITE_P(All, OverlaySequences, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<Sequence>& p) { return std::string(p.param.name); });

TEST(Overlay, AFailedBaseReadFailsTheRead) {
  Overlay overlay;
  overlay.reset(kBase.size());
  ASSERT_TRUE(overlay.stage(2, "ab", 2));
  char out[4];
  // Bytes 2 and 3 are pending but 0 and 1 must come from the base, so its failure has to reach the
  // caller.
  EXPECT_FALSE(overlay.read(0, out, sizeof out, [](std::uint64_t, char*, std::size_t) { return false; }));
}

}  // namespace
}  // namespace sonomark::test
