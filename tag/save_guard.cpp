#include "save_guard.h"

#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>

namespace sonomark {
namespace {

// Every atom must lie inside its parent: the library sizes the padding it
// writes from these lengths.
bool atomsNest(const TagLib::MP4::AtomList& list, TagLib::offset_t from, TagLib::offset_t to) {
  for (const TagLib::MP4::Atom* atom : list) {
    if (atom->length() < 8 || atom->offset() < from || atom->offset() > to - atom->length()) return false;
    if (!atomsNest(atom->children(), atom->offset(), atom->offset() + atom->length())) return false;
  }
  return true;
}

// Every chunk-offset table must fit in its atom: 16 bytes of header, then
// `count` entries of 4 (stco) or 8 (co64) bytes.
bool offsetTablesFit(TagLib::MP4::File& file) {
  TagLib::MP4::Atoms atoms(&file);
  if (!atomsNest(atoms.atoms(), 0, file.length())) return false;
  TagLib::MP4::Atom* moov = atoms.find("moov");
  if (!moov) return true;
  for (const char* name : {"stco", "co64"}) {
    const unsigned long long entry = name[1] == 't' ? 4 : 8;
    for (TagLib::MP4::Atom* atom : moov->findall(name, true)) {
      if (atom->length() < 16) return false;
      file.seek(atom->offset() + 12);
      const TagLib::ByteVector count = file.readBlock(4);
      if (count.size() != 4) return false;
      if (16 + entry * count.toUInt() > static_cast<unsigned long long>(atom->length())) return false;
    }
  }
  return true;
}

}  // namespace

bool saveLooksSound(TagLib::File& file) {
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) return offsetTablesFit(*mp4);
  return true;
}

}  // namespace sonomark
