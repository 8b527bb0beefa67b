#include "tag/tag_properties.h"

#include <vector>

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/tag.h>
#include <taglib/tfile.h>
#include <taglib/wavfile.h>

#include "tag/tag_field.h"

namespace sonomark {
namespace {

// The map's own lookup: PropertyMap's contains() makes an upper-case copy
// of the key first, which keys read from a map or written in upper case
// do not need.
bool hasKey(const TagLib::PropertyMap& map, const TagLib::String& upperKey) {
  return static_cast<const TagLib::SimplePropertyMap&>(map).contains(upperKey);
}

// Adds each key of `from` that `into` lacks.
void addMissing(TagLib::PropertyMap& into, const TagLib::PropertyMap& from) {
  for (const auto& [key, values] : from) {
    if (!hasKey(into, key) && !values.isEmpty()) into.insert(key, values);
  }
}

// removeEmpty() builds a new map even when nothing is empty.
void removeEmpty(TagLib::PropertyMap& map) {
  for (const auto& entry : map) {
    if (entry.second.isEmpty()) {
      map.removeEmpty();
      return;
    }
  }
}

// The INFO chunk's keys, when the map came from the ID3v2 tag: with an
// empty ID3v2 tag the library's map is the INFO chunk's already.
const TagLib::RIFF::Info::Tag* infoBehindId3v2(const TagLib::File& file) {
  const auto* wav = dynamic_cast<const TagLib::RIFF::WAV::File*>(&file);
  if (!wav || !wav->ID3v2Tag() || wav->ID3v2Tag()->isEmpty()) return nullptr;
  const TagLib::RIFF::Info::Tag* info = wav->InfoTag();
  return info && !info->isEmpty() ? info : nullptr;
}

// Whether the seven getters can find a value the map lacks: only where the
// file's tag joins several tags that hold something. An MP4 file has one
// tag, whose map holds every value its getters read; a WAV's INFO keys are
// in the map already (infoBehindId3v2).
bool secondTagCanAdd(const TagLib::File& file, const TagLib::Tag& tag) {
  return !tag.isEmpty() && !dynamic_cast<const TagLib::MP4::File*>(&file) &&
         !dynamic_cast<const TagLib::RIFF::WAV::File*>(&file);
}

// The seven fields' property keys, made once.
const std::vector<TagLib::String>& fieldKeys() {
  static const std::vector<TagLib::String> keys = [] {
    std::vector<TagLib::String> out;
    for (const TagFieldInfo& row : tagFields()) out.emplace_back(TagLib::String(row.propertyKey).upper());
    return out;
  }();
  return keys;
}

// The entries alone: which keys the library could not name is no change.
bool sameEntries(const TagLib::PropertyMap& a, const TagLib::PropertyMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, values] : a) {
    if (!b.contains(key) || b.value(key) != values) return false;
  }
  return true;
}

}  // namespace

TagLib::PropertyMap readProperties(const TagLib::File& file) {
  TagLib::PropertyMap map = file.properties();
  removeEmpty(map);
  if (const TagLib::RIFF::Info::Tag* info = infoBehindId3v2(file)) addMissing(map, info->properties());
  const TagLib::Tag* tag = file.tag();
  if (!tag || !secondTagCanAdd(file, *tag)) return map;
  const std::vector<TagLib::String>& keys = fieldKeys();
  std::size_t i = 0;
  for (const TagFieldInfo& row : tagFields()) {
    const TagLib::String& key = keys[i++];
    if (hasKey(map, key)) continue;
    TagLib::String value;
    if (row.kind == FieldKind::Text) {
      value = row.getText(*tag);
    } else if (const unsigned int number = row.getNumber(*tag)) {
      value = TagLib::String::number(number);
    }
    if (!value.isEmpty()) map.insert(key, TagLib::StringList(value));
  }
  return map;
}

bool applyProperty(TagLib::File& file, const TagLib::String& key, const TagLib::StringList& values) {
  TagLib::PropertyMap map = readProperties(file);
  TagLib::PropertyMap others = map;
  others.erase(key);
  if (values.isEmpty()) {
    map.erase(key);
  } else {
    map.replace(key, values);
  }
  if (!file.setProperties(map).isEmpty()) return false;
  TagLib::PropertyMap after = readProperties(file);
  if (after.value(key).size() != values.size()) return false;
  after.erase(key);
  return sameEntries(after, others);
}

}  // namespace sonomark
