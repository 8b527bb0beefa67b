// The field table. Lambdas without captures become plain function pointers,
// so each row names its TagLib accessor directly.
#include "tag/tag_field.h"

#include <taglib/tag.h>
#include <taglib/tstring.h>

namespace sonomark {
namespace {

using TagLib::String;
using TagLib::Tag;

// Rows stand in the order of the enumerators, because tagFieldInfo() uses the enumerator's value
// as the index: TagField::Year is 5 and must be the sixth row. A row left out would still compile,
// as a zero-filled one at the end, whose null name findTagField() would then compare.
constexpr std::array<TagFieldInfo, kTagFieldCount> kFields = {{
    {TagField::Title, "title", FieldKind::Text, [](const Tag& t) { return t.title(); },
     [](Tag& t, const String& v) { t.setTitle(v); }, nullptr, nullptr, "TITLE"},
    {TagField::Artist, "artist", FieldKind::Text, [](const Tag& t) { return t.artist(); },
     [](Tag& t, const String& v) { t.setArtist(v); }, nullptr, nullptr, "ARTIST"},
    {TagField::Album, "album", FieldKind::Text, [](const Tag& t) { return t.album(); },
     [](Tag& t, const String& v) { t.setAlbum(v); }, nullptr, nullptr, "ALBUM"},
    {TagField::Comment, "comment", FieldKind::Text, [](const Tag& t) { return t.comment(); },
     [](Tag& t, const String& v) { t.setComment(v); }, nullptr, nullptr, "COMMENT"},
    {TagField::Genre, "genre", FieldKind::Text, [](const Tag& t) { return t.genre(); },
     [](Tag& t, const String& v) { t.setGenre(v); }, nullptr, nullptr, "GENRE"},
    {TagField::Year, "year", FieldKind::Number, nullptr, nullptr, [](const Tag& t) { return t.year(); },
     [](Tag& t, unsigned int v) { t.setYear(v); }, "DATE"},
    {TagField::Track, "track", FieldKind::Number, nullptr, nullptr, [](const Tag& t) { return t.track(); },
     [](Tag& t, unsigned int v) { t.setTrack(v); }, "TRACKNUMBER"},
}};

}  // namespace

// The table has static storage, so references and row pointers into it stay valid for the whole
// run.
const std::array<TagFieldInfo, kTagFieldCount>& tagFields() { return kFields; }

// The index is not range-checked: a value cast from outside the enumerators would read past the
// table.
const TagFieldInfo& tagFieldInfo(TagField field) { return kFields[static_cast<std::size_t>(field)]; }

// Compares the whole name, letter case included: "track" gives the seventh row, "Track" gives
// null.
const TagFieldInfo* findTagField(std::string_view name) {
  for (const TagFieldInfo& row : kFields) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

}  // namespace sonomark
