// Atoms as the console prints them: text that reads back as the same atoms.
#ifndef PLIMSA_CONSOLE_QUOTE_H
#define PLIMSA_CONSOLE_QUOTE_H

#include "plimsa.h"

#include <string>

namespace plimsa_console {

// A symbol bare when it reads back as itself, else double-quoted with "
// and \ escaped (so "" for the empty symbol, "2001" for a numeric text),
// and every control byte too (\n, \r, \t, else \xHH): an answer is one line.
std::string quote_symbol(const char *text);
// The shortest text that reads back as the same double, always with a point
// or an exponent so it reads as a float.
std::string format_float(double v);
std::string format_atom(const t_atom &a);
// "SELECTOR ATOM ATOM..."
std::string format_message(t_symbol *s, long ac, const t_atom *av);

}  // namespace plimsa_console

#endif
