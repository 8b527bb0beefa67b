// Image bytes made in the test: a real image's first bytes, which is all the
// tag layer looks at to tell the kind, then filler from `seed`, so large
// pictures cost no fixture and two pictures of one size still differ.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include <taglib/tbytevector.h>

namespace sonomark::test {

inline TagLib::ByteVector imageBytes(const char* magic, std::size_t magicSize, std::size_t size, unsigned seed = 1) {
  TagLib::ByteVector bytes(static_cast<unsigned int>(size), '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[static_cast<unsigned int>(i)] = static_cast<char>((i * 31 + seed * 7) >> 3);
  std::memcpy(bytes.data(), magic, magicSize < size ? magicSize : size);
  return bytes;
}

inline TagLib::ByteVector jpegBytes(std::size_t size, unsigned seed = 1) {
  return imageBytes("\xFF\xD8\xFF\xE0\0\x10JFIF", 10, size, seed);
}

inline TagLib::ByteVector pngBytes(std::size_t size, unsigned seed = 2) {
  return imageBytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16, size, seed);
}

inline std::string toString(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

}  // namespace sonomark::test
