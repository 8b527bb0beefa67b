/*
 * Sends the console's text through a replaceable writer, with a plain write as the fallback.
 * Errors become one line on stderr, and stdout is flushed before them so that earlier results come
 * out first.
 */
#include "report.h"

#include <cstdio>
#include <cstring>

namespace plimsa_console {

namespace {

text_writer s_writer = nullptr;

}  // namespace

void set_text_writer(text_writer writer) { s_writer = writer; }

void write_text(FILE *stream, const char *text) {
  const size_t size = std::strlen(text);
  // A writer that returns false must have written nothing, or the text would appear twice.
  if (!s_writer || !s_writer(stream, text, size)) std::fwrite(text, 1, size, stream);
}

void print_line(const std::string &line) {
  write_text(stdout, line.c_str());
  write_text(stdout, "\n");
  std::fflush(stdout);
}

void print_error_v(const char *prefix, const char *fmt, va_list ap) {
  // A longer message is cut to 2047 bytes.
  char text[2048];
  if (std::vsnprintf(text, sizeof text, fmt, ap) < 0) std::snprintf(text, sizeof text, "%s", "(unprintable error)");
  // One error is one line, whatever the names in it hold.
  for (char *p = text; *p; ++p)
    if (*p == '\n' || *p == '\r') *p = ' ';
  std::fflush(stdout);
  write_text(stderr, "plimsa: ");
  write_text(stderr, prefix ? prefix : "");
  write_text(stderr, text);
  write_text(stderr, "\n");
  std::fflush(stderr);
}

void print_error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  print_error_v("", fmt, ap);
  va_end(ap);
}

}  // namespace plimsa_console
