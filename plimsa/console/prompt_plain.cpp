/*
 * Prompts through plain stdio: the text is flushed out, then read_line takes the answer.
 */
#include "prompt.h"

#include "script.h"

#include <cstdio>

namespace plimsa_console {

bool prompt_line(const char *prompt, std::string &line) {
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  return read_line(stdin, line);
}

void prompt_remember(const std::string &) {}

}  // namespace plimsa_console
