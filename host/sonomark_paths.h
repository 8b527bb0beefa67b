// From a name the host gives to the native path the tag layer takes: shared
// by every message that opens, reads or writes a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tag/fs/file_system.h"

// Copies `src` into `dst` of `size` bytes, always terminated. False, with
// `dst` emptied, when it does not fit: a cut-off path must never be used.
// (The stand-in host's copy_text leaves `dst` as it was instead; it stands
// for a host we do not ship, so the plug-in cannot link its internals.)
bool sonomark_copy_text(char* dst, std::size_t size, const char* src);

// Looks `requested` up in the search path (an absolute name directly) into
// `name`, `folder` and `type`, as the host's locatefile_extended does. False
// when it is not there, or too long for the buffer (a shorter name could be
// some other file).
bool sonomark_locate(const char* requested, char* name, short* folder, uint32_t* type);

// The host-style absolute name of `name` in `folder` into `fullname`, and
// its native path into `name`. False when the host cannot form either.
bool sonomark_native_path(short folder, char* name, char* fullname);

// The native path as the tag layer takes it: on Windows through the host's
// UTF-16 conversion, whose copy is released at once. False when it fails.
bool sonomark_path_of(const char* native, sonomark::PathString& out);
