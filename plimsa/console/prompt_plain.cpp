/*
 * Prints the prompt, reads one line as a script line is read, and lets through only well-formed
 * UTF-8.
 */
#include "prompt.h"

#include "script.h"

#include <cstdio>

namespace plimsa_console {

Typed prompt_line(const char *prompt, std::string &line) {
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  if (!read_line(stdin, line)) return Typed::end;
  if (is_utf8(line)) return Typed::line;
  line.clear();
  return Typed::not_text;
}

void prompt_remember(const std::string &) {}

}  // namespace plimsa_console
