// Which format class the library picks for each extension. A library upgrade
// that changes the choice fails here rather than in users' files.
#include <gtest/gtest.h>
#include <taglib/fileref.h>

#include "format_cases.h"
#include "scratch.h"
#include "tag/audio_extensions.h"

namespace sonomark::test {
namespace {

class TagLibContract : public testing::TestWithParam<FormatCase> {};

TEST_P(TagLibContract, PicksTheFormatClassByExtension) {
  ScratchDir scratch;
  const auto path = scratch.copy(GetParam().fixture, GetParam().copyAs);
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  ASSERT_FALSE(ref.isNull());
  EXPECT_TRUE(GetParam().isExpectedClass(ref.file()));
  EXPECT_NE(ref.tag(), nullptr);
  ASSERT_NE(ref.audioProperties(), nullptr);
  EXPECT_GT(ref.audioProperties()->sampleRate(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, TagLibContract, testing::ValuesIn(formatCases()), formatCaseName);

// The handle tries only what the library lists: every extension of our
// table must stay there.
TEST(TagLibContract, ListsEveryExtensionThatMustOpen) {
  const TagLib::StringList known = TagLib::FileRef::defaultFileExtensions();
  for (const AudioExtension& ext : audioExtensions()) {
    EXPECT_TRUE(known.contains(ext.name)) << ext.name;
  }
}

}  // namespace
}  // namespace sonomark::test
