// Atoms as text and as whole numbers, for the messages and attributes that
// take keys, values, names and numbers.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sonomark.h"

namespace {

// As the console host prints a float: the fewest significant digits that
// read back as the same double, and ".0" after a whole number.
std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[40] = {};
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string out = buf;
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

std::string sonomark_atom_text(const t_atom* a) {
  if (atom_gettype(a) == A_LONG) return std::to_string(atom_getlong(a));
  if (atom_gettype(a) == A_FLOAT) return float_text(atom_getfloat(a));
  const t_symbol* s = atom_getsym(a);
  return s ? s->s_name : "";
}

std::string sonomark_atoms_text(long ac, const t_atom* av) {
  std::string out;
  for (long i = 0; i < ac && av; ++i) {
    if (i > 0) out += ' ';
    out += sonomark_atom_text(av + i);
  }
  return out;
}

bool sonomark_atom_integer(const t_atom* a, t_atom_long& out) {
  if (atom_gettype(a) != A_SYM) {
    out = atom_getlong(a);
    return true;
  }
  const t_symbol* s = atom_getsym(a);
  const char* text = s ? s->s_name : "";
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return false;
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || value != static_cast<long long>(static_cast<t_atom_long>(value))) return false;
  out = static_cast<t_atom_long>(value);
  return true;
}

// With no memory for the value's text the line goes without it.
void sonomark_post_bad_setting(t_sonomark* x, const char* attr, const char* takes, const t_atom* value) {
  std::string text;
  try {
    text = sonomark_atom_text(value);
  } catch (...) {
    text.clear();
  }
  if (sonomark_has_file(x)) {
    object_error(&x->ob, SONOMARK_FORMAT_BAD_SETTING_FILE, attr, takes, text.c_str(), x->nativepath);
  } else {
    object_error(&x->ob, SONOMARK_FORMAT_BAD_SETTING, attr, takes, text.c_str());
  }
}
