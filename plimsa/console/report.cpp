#include "report.h"

#include <cstdio>

namespace plimsa_console {

void print_line(const std::string &line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void print_error_v(const char *prefix, const char *fmt, va_list ap) {
  char text[2048];
  if (std::vsnprintf(text, sizeof text, fmt, ap) < 0) std::snprintf(text, sizeof text, "%s", "(unprintable error)");
  std::fflush(stdout);
  std::fprintf(stderr, "plimsa: %s%s\n", prefix ? prefix : "", text);
  std::fflush(stderr);
}

void print_error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  print_error_v("", fmt, ap);
  va_end(ap);
}

}  // namespace plimsa_console
