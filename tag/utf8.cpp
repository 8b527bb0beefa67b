// The UTF-8 check: the ranges below admit exactly the shortest forms of the
// code points U+0000 to U+10FFFF other than the surrogates.
#include "tag/utf8.h"

namespace sonomark {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) continue;
    std::size_t more = 0;
    // The second byte's range is narrower after E0 (overlong), ED
    // (surrogates), F0 (overlong) and F4 (past U+10FFFF).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;  // a stray continuation byte, C0, C1 (overlong) or F5 to FF
    }
    if (static_cast<std::size_t>(end - p) < more) return false;
    if (p[0] < low || p[0] > high) return false;
    for (std::size_t i = 1; i < more; ++i)
      if (!isContinuation(p[i])) return false;
    p += more;
  }
  return true;
}

}  // namespace sonomark
