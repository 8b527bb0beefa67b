// The seven tag fields every box shows, and the one table that says, for each,
// its name, its kind and which generic TagLib accessor serves it. Every other
// list of fields in the project is derived from this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace TagLib {
class String;
class Tag;
}  // namespace TagLib

namespace sonomark {

enum class TagField { Title, Artist, Album, Comment, Genre, Year, Track };
enum class FieldKind { Text, Number };

struct TagFieldInfo {
  TagField field;
  const char* name;  // also the host attribute's name
  FieldKind kind;
  // Exactly one pair is set, according to `kind`.
  TagLib::String (*getText)(const TagLib::Tag&);
  void (*setText)(TagLib::Tag&, const TagLib::String&);
  unsigned int (*getNumber)(const TagLib::Tag&);
  void (*setNumber)(TagLib::Tag&, unsigned int);
  const char* propertyKey;  // the library's property name for the same data
};

inline constexpr std::size_t kTagFieldCount = 7;

// The table, in the order the host shows the attributes.
const std::array<TagFieldInfo, kTagFieldCount>& tagFields();

// The row of `field`. REQUIRES: `field` is one of the enumerators.
const TagFieldInfo& tagFieldInfo(TagField field);

// The row whose name is `name`, or null.
const TagFieldInfo* findTagField(std::string_view name);

}  // namespace sonomark
