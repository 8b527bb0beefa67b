// UTF-8 to UTF-16: BMP, surrogate pairs, and each way a text can be malformed.
#include "plimsa.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<unsigned short> convert(const char *s, bool &ok) {
  long len = -1;
  unsigned short *w = charset_utf8tounicode(s, &len);
  ok = w != nullptr;
  std::vector<unsigned short> out;
  if (w) {
    out.assign(w, w + len);
    EXPECT_EQ(w[len], 0) << "not terminated";
    sysmem_freeptr(w);
  }
  return out;
}

}  // namespace

TEST(Charset, ConvertsValidTexts) {
  struct Case {
    const char *in;
    std::vector<unsigned short> want;
  } cases[] = {
      {"", {}},
      {"Az", {0x41, 0x7A}},
      {"\xC3\xA9", {0xE9}},                    // two bytes
      {"\xE2\x82\xAC", {0x20AC}},              // three bytes
      {"\xEF\xBF\xBD", {0xFFFD}},              // last of the BMP below the non-characters
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},  // U+1F600 as a surrogate pair
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},  // U+10FFFF, the last code point
      {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},  // U+10000, the first pair
      {"a\xC3\xA9z", {0x61, 0xE9, 0x7A}},
  };
  for (const Case &c : cases) {
    bool ok = false;
    EXPECT_EQ(convert(c.in, ok), c.want) << c.in;
    EXPECT_TRUE(ok) << c.in;
  }
}

TEST(Charset, RefusesMalformedTexts) {
  const char *bad[] = {
      "\xC0\xAF",          // overlong '/'
      "\xC1\xBF",          // overlong two-byte
      "\xE0\x80\xAF",      // overlong three-byte
      "\xF0\x80\x80\xAF",  // overlong four-byte
      "\xED\xA0\x80",      // high surrogate D800
      "\xED\xBF\xBF",      // low surrogate DFFF
      "\xF4\x90\x80\x80",  // U+110000
      "\xF5\x80\x80\x80",  // lead byte past U+10FFFF
      "\xC3",              // truncated at the end
      "\xE2\x82",          // truncated three-byte
      "\xF0\x9F\x98",      // truncated four-byte
      "\xC3"
      "A",     // continuation missing before ASCII
      "\x80",  // continuation byte alone
      "\xF8\x88\x80\x80\x80",
      "\xFF",
  };
  for (const char *s : bad) {
    long len = 99;
    EXPECT_EQ(charset_utf8tounicode(s, &len), nullptr) << testing::PrintToString(s);
    EXPECT_EQ(len, 0);
  }
  EXPECT_EQ(charset_utf8tounicode(nullptr, nullptr), nullptr);
}
