// Every name a save leaves beside an audio file, built in this one place:
// the side file (a rewritten copy or the record of an in-place write), the
// aside name of a swap that could not be made in one step, and the record
// kept in the user's state folder when the file's own folder takes no file.
// The file systems (tag/fs/) build none: they are handed these.
#pragma once

#include <cstddef>
#include <string>

#include "tag/fs/file_system.h"

namespace sonomark {

// ".NAME.sonomark" beside `target`. A name too long to take the suffix is
// cut and ends in a hash of the whole name, so two files never share one.
PathString sideFileName(const PathString& target);
// Where a replace() that cannot swap in one step moves the old file for a
// moment: the side file's name with ".old".
PathString asideFileName(const PathString& target);
// The same for a UTF-8 name of either platform's form, for callers that look
// names up before they have a native path.
std::string asideFileNameUtf8(const std::string& name);
// Where the record of an in-place save of `target` goes when target's
// folder cannot take a file: in the user's state folder ($XDG_STATE_HOME,
// else ~/.local/state; %LOCALAPPDATA% on Windows), under "sonomark", named
// from a hash of target's full path, so the next open of the same file by
// the same user finds it. Empty when there is no such folder.
PathString recordElsewhereName(const PathString& target);

}  // namespace sonomark
