/*
 * Tries the Ogg save, then the ASF one; each `if` tests whether a result exists, so a failed save
 * returns false at once.
 */
#include "tag/formats/room.h"

#include <taglib/tfile.h>

#include "tag/formats/asf_room.h"
#include "tag/formats/ogg_room.h"
#include "tag/formats/tag_form.h"

namespace sonomark {

bool saveKeepingRoom(TagLib::File& file, int newId3v2Version) {
  if (const std::optional<bool> ogg = saveOggKeepingRoom(file)) return *ogg;
  if (const std::optional<bool> asf = saveAsfKeepingRoom(file)) return *asf;
  return saveInOwnForm(file, newId3v2Version);
}

}  // namespace sonomark
