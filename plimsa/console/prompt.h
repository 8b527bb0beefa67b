// Reading lines at an interactive terminal; prompt_editline.cpp edits them,
// prompt_plain.cpp (no line editor found at configure time) does not.
#ifndef PLIMSA_CONSOLE_PROMPT_H
#define PLIMSA_CONSOLE_PROMPT_H

#include <string>

namespace plimsa_console {

enum class Typed {
  line,      // `line` holds what was typed, as UTF-8
  not_text,  // what was typed could not be read as text; `line` is empty
  end,       // end of input
};

Typed prompt_line(const char *prompt, std::string &line);
// Keeps a line for recall.
void prompt_remember(const std::string &line);

}  // namespace plimsa_console

#endif
