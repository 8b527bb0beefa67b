#include "tag/pictures/image_kind.h"

#include <cstring>

namespace sonomark {
namespace {

bool startsWith(const char* data, std::size_t n, const char* magic, std::size_t m, std::size_t at = 0) {
  return n >= at + m && std::memcmp(data + at, magic, m) == 0;
}

}  // namespace

const char* imageMimeType(const char* data, std::size_t n) {
  if (!data) return nullptr;
  if (startsWith(data, n, "\xFF\xD8\xFF", 3)) return "image/jpeg";
  if (startsWith(data, n, "\x89PNG\r\n\x1A\n", 8)) return "image/png";
  if (startsWith(data, n, "GIF87a", 6) || startsWith(data, n, "GIF89a", 6)) return "image/gif";
  if (startsWith(data, n, "RIFF", 4) && startsWith(data, n, "WEBP", 4, 8)) return "image/webp";
  // "BM" alone starts too many texts: the file header's two reserved words
  // are zero, and a header of 14 bytes and an info header follow.
  if (startsWith(data, n, "BM", 2) && n >= 26 && startsWith(data, n, "\0\0\0\0", 4, 6)) return "image/bmp";
  return nullptr;
}

}  // namespace sonomark
