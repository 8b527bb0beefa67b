// The file's form: `tagtypes`, the tags the open file holds (read-only),
// and `id3v2version`, the version of an ID3v2 tag a set makes in a file
// that holds none. The second belongs to the box, as `durable` does: it
// holds before a file is open and across opens.
#include <cstring>
#include <string>
#include <vector>

#include "sonomark.h"
#include "tag/tag_handle.h"

namespace {

int version_of(const t_sonomark* x) { return x->id3v2version == 3 ? 3 : 4; }

t_plimsa_err get_tagtypes(t_sonomark* x, long* ac, t_atom** av) {
  std::vector<std::string> types;
  if (!x->handle || x->handle->tagTypes(types) != sonomark::TagStatus::Ok) return PLIMSA_ERR_GENERIC;
  const long n = static_cast<long>(types.size());
  if (n == 0) {
    *ac = 0;
    return PLIMSA_ERR_NONE;
  }
  // Room the caller gave is used when it is enough; else the getter's own.
  if (*ac < n || !*av) {
    auto* atoms = static_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * types.size()));
    if (!atoms) return PLIMSA_ERR_OUT_OF_MEMORY;
    std::memset(atoms, 0, sizeof(t_atom) * types.size());
    *av = atoms;
  }
  *ac = n;
  for (long i = 0; i < n; ++i) {
    t_symbol* sym = gensym(types[static_cast<std::size_t>(i)].c_str());
    if (!sym) return PLIMSA_ERR_OUT_OF_MEMORY;
    atom_setsym(*av + i, sym);
  }
  return PLIMSA_ERR_NONE;
}

}  // namespace

// One symbol per tag the file holds, in the order tagTypes() gives
// (`ID3v2.3 ID3v1`), as read when it was opened or last saved; no atom for
// a file with none. PLIMSA_ERR_GENERIC with no open file.
t_plimsa_err PLIMSA_CDECL sonomark_attr_gettagtypes(t_sonomark* x, void*, long* ac, t_atom** av) {
  try {
    return get_tagtypes(x, ac, av);
  } catch (...) {
    return PLIMSA_ERR_OUT_OF_MEMORY;
  }
}

// What tags a file holds is the file's: a set changes nothing and fails.
t_plimsa_err PLIMSA_CDECL sonomark_attr_settagtypes(t_sonomark*, void*, long, t_atom*) { return PLIMSA_ERR_GENERIC; }

t_plimsa_err PLIMSA_CDECL sonomark_attr_getid3v2version(t_sonomark* x, void*, long* ac, t_atom** av) {
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  atom_setlong(*av, version_of(x));
  return PLIMSA_ERR_NONE;
}

// 3 or 4 (a whole float or a symbol of their text too); any other value is
// refused with a console line and changes nothing. No value does nothing.
t_plimsa_err PLIMSA_CDECL sonomark_attr_setid3v2version(t_sonomark* x, void*, long ac, t_atom* av) {
  if (ac <= 0 || !av) return PLIMSA_ERR_NONE;
  t_atom_long value = 0;
  const bool whole = atom_gettype(av) != A_FLOAT || atom_getfloat(av) == static_cast<double>(atom_getlong(av));
  if (!whole || !sonomark_atom_integer(av, value) || (value != 3 && value != 4)) {
    sonomark_post_bad_setting(x, "id3v2version", "3 or 4", av);
    return PLIMSA_ERR_GENERIC;
  }
  x->id3v2version = value;
  if (x->handle) x->handle->setId3v2Version(value);
  return PLIMSA_ERR_NONE;
}
