// Feeding a session from a script, from standard input or from the prompt.
#ifndef PLIMSA_CONSOLE_SCRIPT_H
#define PLIMSA_CONSOLE_SCRIPT_H

#include "session.h"

#include <cstdio>
#include <string>

namespace plimsa_console {

// One line without its end of line; false at the end of input.
bool read_line(FILE *in, std::string &line);
// True when `text` is well-formed UTF-8 (no surrogates, nothing past U+10FFFF).
bool is_utf8(const std::string &text);
// Runs every line; errors are located as "LABEL:LINE: ".
void run_stream(Session &session, FILE *in, const std::string &label);
// The interactive prompt; file dialogs ask on it too.
void run_prompt(Session &session);

}  // namespace plimsa_console

#endif
