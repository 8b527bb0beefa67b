// The seven values of a file's tag, and the one check of all seven.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tag/tag_handle.h"

namespace sonomark::test {

// A member left unset stands for empty text or 0, and is set or expected as such.
struct FieldValues {
  std::string title, artist, album, comment, genre;
  std::uint32_t year = 0, track = 0;
};

// A failed read ends the check there, while a wrong value is only noted, so one run can show
// several mismatches. The ASSERT macros leave this function, not the test that called it.
inline void expectFields(const TagHandle& h, const FieldValues& want) {
  const std::pair<TagField, const std::string*> texts[] = {
      {TagField::Title, &want.title},     {TagField::Artist, &want.artist}, {TagField::Album, &want.album},
      {TagField::Comment, &want.comment}, {TagField::Genre, &want.genre},
  };
  for (const auto& [field, value] : texts) {
    std::string got;
    ASSERT_EQ(h.getText(field, got), TagStatus::Ok) << tagFieldInfo(field).name;
    EXPECT_EQ(got, *value) << tagFieldInfo(field).name;
  }
  const std::pair<TagField, std::uint32_t> numbers[] = {{TagField::Year, want.year}, {TagField::Track, want.track}};
  for (const auto& [field, value] : numbers) {
    std::uint32_t got = 0;
    ASSERT_EQ(h.getNumber(field, got), TagStatus::Ok) << tagFieldInfo(field).name;
    EXPECT_EQ(got, value) << tagFieldInfo(field).name;
  }
}

// Stops at the first field refused, with the earlier ones already set on the handle. It makes no
// save call, so that is left to the caller. Text goes in through c_str(), so anything after an
// embedded null character is lost.
inline void setFields(TagHandle& h, const FieldValues& v) {
  ASSERT_EQ(h.setText(TagField::Title, v.title.c_str()), TagStatus::Ok);
  ASSERT_EQ(h.setText(TagField::Artist, v.artist.c_str()), TagStatus::Ok);
  ASSERT_EQ(h.setText(TagField::Album, v.album.c_str()), TagStatus::Ok);
  ASSERT_EQ(h.setText(TagField::Comment, v.comment.c_str()), TagStatus::Ok);
  ASSERT_EQ(h.setText(TagField::Genre, v.genre.c_str()), TagStatus::Ok);
  ASSERT_EQ(h.setNumber(TagField::Year, v.year), TagStatus::Ok);
  ASSERT_EQ(h.setNumber(TagField::Track, v.track), TagStatus::Ok);
}

}  // namespace sonomark::test
