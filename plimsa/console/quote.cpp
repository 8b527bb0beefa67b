// Output quoting, the inverse of the host's line reader.
#include "quote.h"

#include "plimsa_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plimsa_console {

namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up are negative there and would
// count as below 0x20.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }

// Bare empty text would vanish from the line, and a bare 2001 would read back as a number.
bool needs_quotes(const char *t) {
  if (*t == '\0' || plimsa_host_reads_as_number(t)) return true;
  for (const char *p = t; *p; ++p)
    if (*p == ' ' || *p == '"' || *p == '\\' || is_control(*p)) return true;
  return false;
}

}  // namespace

std::string quote_symbol(const char *text) {
  const char *t = text ? text : "";
  if (!needs_quotes(t)) return t;
  std::string out = "\"";
  for (const char *p = t; *p; ++p) {
    switch (*p) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (is_control(*p)) {
          char hex[5];
          // Four characters and the terminator fill hex exactly: byte 0x1B gives \x1b.
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(*p));
          out += hex;
        } else {
          out += *p;
        }
    }
  }
  out += '"';
  return out;
}

std::string format_float(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[40];
  // Seventeen significant digits identify any finite double, so the loop ends with text that reads
  // back as v: 0.1 stops at precision 1, a third at 16.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string out = buf;
  // 2.0 prints as "2" and gets ".0", while 100.0 already matches at precision 1 as "1e+02" and
  // stays so.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string format_atom(const t_atom &a) {
  switch (a.a_type) {
    case A_LONG:
      return std::to_string(a.a_w.w_long);
    case A_FLOAT:
      return format_float(a.a_w.w_float);
    case A_SYM:
      return quote_symbol(a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
    default:
      return "<nothing>";
  }
}

std::string format_message(t_symbol *s, long ac, const t_atom *av) {
  std::string out = quote_symbol(s ? s->s_name : "");
  // A null av prints the selector alone, whatever ac says.
  for (long i = 0; i < ac && av; ++i) {
    out += ' ';
    out += format_atom(av[i]);
  }
  return out;
}

}  // namespace plimsa_console
