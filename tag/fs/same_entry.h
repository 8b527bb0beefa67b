// Whether two names reach one folder entry, compared as the file system
// compares names, for names that need not exist yet.
#pragma once

#include "tag/fs/file_system.h"

namespace sonomark {

// True when `a` and `b` name the same entry of the same folder: their
// folders are one folder however spelt (relative, through "sub/../", a
// link, other letter case on Windows), and their last parts are equal (on
// Windows ignoring case, as its file systems do). Where a folder cannot be
// looked up, the names are compared as given.
bool sameEntry(const PathString& a, const PathString& b);

}  // namespace sonomark
