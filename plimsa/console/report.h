// The console host's own lines: results on stdout, its errors on stderr.
#ifndef PLIMSA_CONSOLE_REPORT_H
#define PLIMSA_CONSOLE_REPORT_H

#include <cstdarg>
#include <string>

#if defined(__GNUC__)
#define PLIMSA_CONSOLE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PLIMSA_CONSOLE_PRINTF(fmt, args)
#endif

namespace plimsa_console {

// One line on stdout, flushed so it interleaves stably with stderr.
void print_line(const std::string &line);
// "plimsa: " + text on stderr, flushed.
void print_error(const char *fmt, ...) PLIMSA_CONSOLE_PRINTF(1, 2);
void print_error_v(const char *prefix, const char *fmt, va_list ap) PLIMSA_CONSOLE_PRINTF(2, 0);

}  // namespace plimsa_console

#endif
