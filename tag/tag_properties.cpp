#include "tag_properties.h"

#include <taglib/infotag.h>
#include <taglib/tag.h>
#include <taglib/tfile.h>
#include <taglib/wavfile.h>

#include "tag_field.h"

namespace sonomark {
namespace {

// Adds each key of `from` that `into` lacks.
void addMissing(TagLib::PropertyMap& into, const TagLib::PropertyMap& from) {
  for (const auto& [key, values] : from) {
    if (!into.contains(key) && !values.isEmpty()) into.insert(key, values);
  }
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
  map.removeEmpty();
  if (const auto* wav = dynamic_cast<const TagLib::RIFF::WAV::File*>(&file)) {
    if (const TagLib::RIFF::Info::Tag* info = wav->InfoTag()) addMissing(map, info->properties());
  }
  const TagLib::Tag* tag = file.tag();
  if (!tag) return map;
  for (const TagFieldInfo& row : tagFields()) {
    if (map.contains(row.propertyKey)) continue;
    TagLib::String value;
    if (row.kind == FieldKind::Text) {
      value = row.getText(*tag);
    } else if (const unsigned int number = row.getNumber(*tag)) {
      value = TagLib::String::number(number);
    }
    if (!value.isEmpty()) map.insert(row.propertyKey, TagLib::StringList(value));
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
