// Reading lines at an interactive terminal; prompt_editline.cpp edits them,
// prompt_plain.cpp (no line editor found at configure time) does not.
#ifndef PLIMSA_CONSOLE_PROMPT_H
#define PLIMSA_CONSOLE_PROMPT_H

#include <string>

namespace plimsa_console {

// False at the end of input.
bool prompt_line(const char *prompt, std::string &line);
// Keeps a line for recall.
void prompt_remember(const std::string &line);

}  // namespace plimsa_console

#endif
