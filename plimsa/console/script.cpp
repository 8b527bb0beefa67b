/*
 * Both runners read a line, hand it to Session::run_line and stop at the end of input or once
 * quit() turns true. run_stream also sets the LABEL:LINE location before each line and clears it
 * at the end. run_prompt instead installs ask_for_file as the host's dialog handler while it runs,
 * so a command that opens a file dialog asks at the same prompt.
 */
#include "script.h"

#include "plimsa_host.h"
#include "prompt.h"

namespace plimsa_console {

namespace {

int PLIMSA_CDECL ask_for_file(void *ctx, char *file, size_t size) {
  (void)ctx;
  try {
    std::string answer;
    if (!prompt_line("open file (empty line cancels): ", answer)) return 0;
    size_t first = answer.find_first_not_of(" \t");
    size_t last = answer.find_last_not_of(" \t");
    if (first == std::string::npos) return 0;
    answer = answer.substr(first, last - first + 1);
    // The size counts the terminator, so 2048 allows 2047 bytes; snprintf alone would hand back a
    // cut name.
    if (answer.size() + 1 > size) {
      print_error("dialog: name too long");
      return 0;
    }
    std::snprintf(file, size, "%s", answer.c_str());
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace

bool read_line(FILE *in, std::string &line) {
  line.clear();
  char chunk[1024];
  bool any = false;
  // fgets gives at most 1023 bytes at a time, so a 3000-byte line takes three rounds.
  while (std::fgets(chunk, sizeof chunk, in)) {
    any = true;
    line += chunk;
    if (!line.empty() && line.back() == '\n') break;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return any;
}

void run_stream(Session &session, FILE *in, const std::string &label) {
  std::string line;
  for (long number = 1; !session.quit() && read_line(in, line); ++number) {
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      line.erase(0, 3);  // a byte order mark some editors write
    session.set_where(label + ":" + std::to_string(number) + ": ");
    session.run_line(line);
  }
  session.set_where("");
}

void run_prompt(Session &session) {
  plimsa_host_set_dialog_handler(ask_for_file, nullptr);
  std::string line;
  while (!session.quit() && prompt_line("plimsa> ", line)) {
    prompt_remember(line);
    session.run_line(line);
  }
  if (!session.quit()) std::fputc('\n', stdout);  // end the prompt line left by end of input
  std::fflush(stdout);
  plimsa_host_set_dialog_handler(nullptr, nullptr);
}

}  // namespace plimsa_console
