// Atoms and the memory the host hands out.
#include "internal.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" PLIMSA_API void *PLIMSA_CDECL sysmem_newptr(size_t size) {
  if (plimsa::fails_now(PLIMSA_HOST_CALL_SYSMEM_NEWPTR)) return nullptr;
  // malloc(0) may answer null, which would read as out of memory.
  return std::malloc(size ? size : 1);
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL atom_alloc(long *ac, t_atom **av, char *alloc) {
  if (!ac || !av) return PLIMSA_ERR_GENERIC;
  if (plimsa::fails_now(PLIMSA_HOST_CALL_ATOM_ALLOC)) return PLIMSA_ERR_OUT_OF_MEMORY;
  // An array the caller brings is used as it is, and *alloc is left untouched, so the caller must
  // have set it to 0 beforehand.
  if (*ac > 0 && *av) return PLIMSA_ERR_NONE;
  auto *a = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
  if (!a) return PLIMSA_ERR_OUT_OF_MEMORY;
  std::memset(a, 0, sizeof *a);
  a->a_type = A_NOTHING;
  *av = a;
  *ac = 1;
  // Tells the caller that the atom came from sysmem_newptr and is now its own to release with
  // sysmem_freeptr.
  if (alloc) *alloc = 1;
  return PLIMSA_ERR_NONE;
}

// A refused null symbol leaves the atom's old type and value in place.
extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL atom_setsym(t_atom *a, t_symbol *s) {
  if (!a || !s) return PLIMSA_ERR_GENERIC;
  a->a_type = A_SYM;
  a->a_w.w_sym = s;
  return PLIMSA_ERR_NONE;
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL atom_setlong(t_atom *a, t_atom_long v) {
  if (!a) return PLIMSA_ERR_GENERIC;
  a->a_type = A_LONG;
  a->a_w.w_long = v;
  return PLIMSA_ERR_NONE;
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL atom_setfloat(t_atom *a, t_atom_float v) {
  if (!a) return PLIMSA_ERR_GENERIC;
  a->a_type = A_FLOAT;
  a->a_w.w_float = v;
  return PLIMSA_ERR_NONE;
}

extern "C" PLIMSA_API long PLIMSA_CDECL atom_gettype(const t_atom *a) { return a ? a->a_type : A_NOTHING; }

// A null atom, another type or a null symbol all read as the interned empty symbol, so a caller
// that must tell these apart checks atom_gettype first.
extern "C" PLIMSA_API t_symbol *PLIMSA_CDECL atom_getsym(const t_atom *a) {
  if (a && a->a_type == A_SYM && a->a_w.w_sym) return a->a_w.w_sym;
  return plimsa::intern("");
}

extern "C" PLIMSA_API t_atom_long PLIMSA_CDECL atom_getlong(const t_atom *a) {
  if (!a) return 0;
  if (a->a_type == A_LONG) return a->a_w.w_long;
  if (a->a_type != A_FLOAT) return 0;
  // Converting an out-of-range double is undefined; clamp instead.
  double v = std::trunc(a->a_w.w_float);
  // NaN needs its own test: it fails both range comparisons below and would reach the undefined
  // cast.
  if (std::isnan(v)) return 0;
  // Only floats are clamped to the 32-bit range; a stored long comes back whole. So 3e9 gives
  // 2147483647, while -2.7 was truncated to -2 and passes through.
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<t_atom_long>(v);
}

extern "C" PLIMSA_API t_atom_float PLIMSA_CDECL atom_getfloat(const t_atom *a) {
  if (!a) return 0;
  if (a->a_type == A_FLOAT) return a->a_w.w_float;
  if (a->a_type == A_LONG) return static_cast<t_atom_float>(a->a_w.w_long);
  return 0;
}

extern "C" PLIMSA_API void PLIMSA_CDECL sysmem_freeptr(void *ptr) { std::free(ptr); }
