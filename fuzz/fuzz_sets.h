// The sets every fuzz input goes through, in order: values that grow,
// shrink and clear, text and numbers. Also replayed by the regression test
// of each saved finding (tests/tag/tag_handle_test.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tag/tag_field.h"

namespace sonomark::fuzz {

struct FuzzSet {
  TagField field;
  std::string text;  // for text fields; empty clears
  std::uint32_t number = 0;
};

inline const std::vector<FuzzSet>& fuzzSets() {
  static const std::vector<FuzzSet> list = {
      {TagField::Title, "fuzz"},
      {TagField::Comment, std::string(3000, 'c')},
      {TagField::Artist, "Grüße 日本"},
      {TagField::Comment, "short"},
      {TagField::Title, ""},
      {TagField::Year, "", 1999},
      {TagField::Track, "", 0},
      {TagField::Album, std::string(300, 'a')},
      {TagField::Genre, ""},
  };
  return list;
}

}  // namespace sonomark::fuzz
