/*
 * Offers the file to the Ogg and ASF savers in turn; an empty result means not theirs, false a
 * failed save.
 */
#include "room.h"

#include <taglib/tfile.h>

#include "asf_room.h"
#include "ogg_room.h"

namespace sonomark {

bool saveKeepingRoom(TagLib::File& file) {
  if (const std::optional<bool> ogg = saveOggKeepingRoom(file)) return *ogg;
  if (const std::optional<bool> asf = saveAsfKeepingRoom(file)) return *asf;
  return file.save();
}

}  // namespace sonomark
