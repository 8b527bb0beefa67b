// Checking text from outside before it reaches a tag. The library turns
// bytes that are not UTF-8 into an empty string without a word, so a set of
// such bytes would erase the field and report success.
#pragma once

#include <string_view>

namespace sonomark {

// True when `text` is well-formed UTF-8: each code point in its shortest
// form, no surrogate (U+D800 to U+DFFF), none past U+10FFFF, and no sequence
// cut off at the end. The empty text is valid.
bool isValidUtf8(std::string_view text);

}  // namespace sonomark
