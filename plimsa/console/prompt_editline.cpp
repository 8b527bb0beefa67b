#include "prompt.h"

#include <cstdio>
#include <cstdlib>
#include <editline/readline.h>

namespace plimsa_console {

bool prompt_line(const char *prompt, std::string &line) {
  char *text = readline(prompt);
  if (!text) return false;
  line = text;
  std::free(text);
  return true;
}

void prompt_remember(const std::string &line) {
  if (!line.empty()) add_history(line.c_str());
}

}  // namespace plimsa_console
