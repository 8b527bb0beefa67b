/*
 * Feeds command lines to a session, from a stream or from the prompt, until the session quits or
 * the input ends. Both loops ask quit() before they read, so no input is taken after the last
 * command. While the prompt runs, file dialogs are answered at the same terminal, through a
 * handler that holds the session's address and is removed when the loop ends.
 */
#include "script.h"

#include "plimsa_host.h"
#include "prompt.h"

#include <cstdio>

namespace plimsa_console {

namespace {

// `ctx` is the session, whose run a name that is no text fails.
int PLIMSA_CDECL ask_for_file(void *ctx, char *file, size_t size) {
  // An exception must not unwind into the host that calls this, so it ends as a cancelled dialog.
  try {
    std::string answer;
    Typed typed = prompt_line("open file (empty line cancels): ", answer);
    if (typed == Typed::not_text)
      static_cast<Session *>(ctx)->error("dialog: the name typed is not UTF-8 text; the dialog is cancelled");
    if (typed != Typed::line) return 0;
    size_t first = answer.find_first_not_of(" \t");
    size_t last = answer.find_last_not_of(" \t");
    if (first == std::string::npos) return 0;
    answer = answer.substr(first, last - first + 1);
    // The extra byte is the terminator. A long name is refused, because a cut one could name
    // another file.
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

const char not_text_error[] = "the line typed is not UTF-8 text; nothing was run";

}  // namespace

bool is_utf8(const std::string &text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  while (p < end) {
    unsigned char b = *p++;
    if (b < 0x80) continue;
    size_t more = 0;
    char32_t c = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the refusal.
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
      c = b & 0x1F;
      least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      c = b & 0x0F;
      least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      c = b & 0x07;
      least = 0x10000;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < more) return false;
    for (; more > 0; --more, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p & 0x3F);
    }
    // Overlong forms fall below least: E0 80 AF decodes to 0x2F, under 0x800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  }
  return true;
}

bool read_line(FILE *in, std::string &line) {
  line.clear();
  char chunk[1024];
  bool any = false;
  // A line longer than 1023 bytes arrives in several chunks. A last line without a newline still
  // counts, and an empty line returns true with empty text.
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
    // The failure also makes quit() true, so this notice is printed once and the loop ends.
    if (session.stopped()) session.error("stopped at the first error");
  }
  session.set_where("");
}

void run_prompt(Session &session) {
  plimsa_host_set_dialog_handler(ask_for_file, &session);
  std::string line;
  Typed typed = Typed::end;
  while (!session.quit() && (typed = prompt_line("plimsa> ", line)) != Typed::end) {
    if (typed == Typed::not_text) {
      session.error("%s", not_text_error);
    } else {
      prompt_remember(line);
      session.run_line(line);
    }
    if (session.stopped()) session.error("stopped at the first error");
  }
  if (!session.quit()) std::fputc('\n', stdout);  // end the prompt line left by end of input
  std::fflush(stdout);
  plimsa_host_set_dialog_handler(nullptr, nullptr);
}

}  // namespace plimsa_console
