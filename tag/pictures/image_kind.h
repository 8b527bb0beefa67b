// Which image a picture's bytes hold, told by their first bytes alone: the
// MIME type a set stores comes from here, never from a file's name.
#pragma once

#include <cstddef>

namespace sonomark {

// "image/jpeg", "image/png", "image/gif", "image/bmp" or "image/webp" when
// the `n` bytes at `data` begin as that kind of image; null for anything
// else (nothing else is embedded).
const char* imageMimeType(const char* data, std::size_t n);

}  // namespace sonomark
