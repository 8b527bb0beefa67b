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

#include <cstddef>
#include <cstdio>

namespace plimsa_console {

// Writes `size` bytes of UTF-8 to `stream` its own way; false to leave them
// to a plain write. The Windows console takes UTF-16 (platform_win32.cpp).
typedef bool (*text_writer)(FILE *stream, const char *text, size_t size);
void set_text_writer(text_writer writer);
// Text to stdout or stderr, through the writer when one is set.
void write_text(FILE *stream, const char *text);

// One line on stdout, flushed so it interleaves stably with stderr.
void print_line(const std::string &line);
// "plimsa: " + text on stderr, flushed.
void print_error(const char *fmt, ...) PLIMSA_CONSOLE_PRINTF(1, 2);
void print_error_v(const char *prefix, const char *fmt, va_list ap) PLIMSA_CONSOLE_PRINTF(2, 0);

}  // namespace plimsa_console

#endif
