#include "tag/formats/room.h"

#include <taglib/tfile.h>

#include "tag/formats/asf_room.h"
#include "tag/formats/ogg_room.h"

namespace sonomark {

bool saveKeepingRoom(TagLib::File& file) {
  if (const std::optional<bool> ogg = saveOggKeepingRoom(file)) return *ogg;
  if (const std::optional<bool> asf = saveAsfKeepingRoom(file)) return *asf;
  return file.save();
}

}  // namespace sonomark
