// The `durable` attribute: 1 (the default) makes every set reach the disk
// before it returns, so a power loss keeps the old tags or the new ones;
// 0 skips those syncs for bulk work. It belongs to the box, not the file:
// it holds across opens, and works with no file open.
#include "sonomark.h"
#include "tag/tag_handle.h"

t_plimsa_err PLIMSA_CDECL sonomark_attr_getdurable(t_sonomark* x, void*, long* ac, t_atom** av) {
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  atom_setlong(*av, x->syncs_off ? 0 : 1);
  return PLIMSA_ERR_NONE;
}

// Any non-zero number turns it on, 0 off, as does a symbol that is a whole
// number's text; any other symbol ("on") is refused with a console line and
// changes nothing. No value leaves it as it is.
t_plimsa_err PLIMSA_CDECL sonomark_attr_setdurable(t_sonomark* x, void*, long ac, t_atom* av) {
  if (ac <= 0 || !av) return PLIMSA_ERR_NONE;
  t_atom_long value = 0;
  if (!sonomark_atom_integer(av, value)) {
    sonomark_post_bad_setting(x, "durable", "a whole number", av);
    return PLIMSA_ERR_GENERIC;
  }
  x->syncs_off = value == 0;
  if (x->handle) x->handle->setDurable(!x->syncs_off);
  return PLIMSA_ERR_NONE;
}
