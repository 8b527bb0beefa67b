// UTF-8 to UTF-16, strict: a malformed text is refused, never patched.
#include "internal.h"

#include <cstdlib>
#include <cstring>

namespace plimsa {

// `text` must be non-null and terminated. On false, `out` may hold the units converted before the
// bad byte, so it is not to be used.
bool utf8_to_utf16(const char *text, std::u16string &out) {
  out.clear();
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    unsigned char b = *p;
    char32_t cp;
    int more;
    char32_t least;  // smallest code point of this length: smaller is overlong
    if (b < 0x80) {
      cp = b;
      more = 0;
      least = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      more = 1;
      least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      more = 2;
      least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      more = 3;
      least = 0x10000;
    } else {
      return false;  // continuation byte first, or 0xF8..0xFF
    }
    ++p;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;  // truncated (this also stops at the terminator)
      cp = (cp << 6) | (*p & 0x3F);
    }
    // Bytes C0 80 decode to 0, below the two-byte least of 0x80, and are refused; ED A0 80 gives
    // 0xD800, a surrogate, and is refused too.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      // For U+1F600 this leaves 0xF600: the top ten bits, 0x3D, make 0xD83D and the low ten,
      // 0x200, make 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return true;
}

}  // namespace plimsa

extern "C" PLIMSA_API unsigned short *PLIMSA_CDECL charset_utf8tounicode(const char *s, long *outlen) {
  if (outlen) *outlen = 0;
  if (!s) return nullptr;
  return plimsa::guarded<unsigned short *>(nullptr, [&]() -> unsigned short * {
    std::u16string wide;
    if (!plimsa::utf8_to_utf16(s, wide)) return nullptr;
    // One unit more for the terminator, so empty text gives a valid one-unit buffer, not the null
    // that means failure. The caller releases it with sysmem_freeptr, as HostFree does.
    auto *copy = static_cast<unsigned short *>(sysmem_newptr((wide.size() + 1) * sizeof(unsigned short)));
    if (!copy) return nullptr;
    for (size_t i = 0; i < wide.size(); ++i) copy[i] = static_cast<unsigned short>(wide[i]);
    copy[wide.size()] = 0;
    // Counts UTF-16 units without the terminator, so U+1F600 alone gives 2.
    if (outlen) *outlen = static_cast<long>(wide.size());
    return copy;
  });
}
