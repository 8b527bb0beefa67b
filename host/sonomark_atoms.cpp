// Atoms as text, for the messages that take keys, values and names.
#include <charconv>
#include <string>

#include "sonomark.h"

std::string sonomark_atom_text(const t_atom* a) {
  if (atom_gettype(a) == A_LONG) return std::to_string(atom_getlong(a));
  if (atom_gettype(a) == A_FLOAT) {
    char buf[64] = {};
    const auto end = std::to_chars(buf, buf + sizeof buf - 1, atom_getfloat(a)).ptr;
    return std::string(buf, end);
  }
  return atom_getsym(a)->s_name;
}
