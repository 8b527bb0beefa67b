// The host console: object_error lines, plug-in faults and the assist formatter.
#include "internal.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// With a null fn, post_line writes to stderr instead.
struct ConsoleSink {
  plimsa_host_line_fn fn = nullptr;
  void *ctx = nullptr;
} s_console;

struct FaultSink {
  plimsa_host_fault_fn fn = nullptr;
  void *ctx = nullptr;
} s_fault;

// Longest text of one console line; longer messages are cut.
const size_t line_max = 1024;

}  // namespace

namespace plimsa {

// An exception while building the line, or out of the sink, is swallowed, so the line may be lost
// but the caller goes on.
void post_line(const char *prefix, const char *text) {
  guarded_void([&] {
    // Prefix "a" and text "b\nc" become "a: b c"; a null prefix still leaves the colon.
    std::string line = std::string(prefix ? prefix : "") + ": " + (text ? text : "");
    // One message is one line, whatever it holds.
    for (char &c : line)
      if (c == '\n' || c == '\r') c = ' ';
    if (s_console.fn) {
      s_console.fn(s_console.ctx, line.c_str());
    } else {
      std::fputs(line.c_str(), stderr);
      std::fputc('\n', stderr);
      std::fflush(stderr);
    }
  });
}

// call_plugin sets this and puts the outer value back when it ends. It points at a description
// that lives only as long as that call, so it must not be kept.
const PluginCall *g_running = nullptr;

// For class "foo", role "handler" and member "bang" the result is "foo's handler for bang".
std::string describe(const PluginCall &call) {
  std::string who = call.c && call.c->name ? call.c->name->s_name : "a plug-in";
  who += std::string("'s ") + call.role;
  if (call.member) who += std::string(" for ") + call.member->s_name;
  return who;
}

// call_plugin calls this from its catch blocks, before g_running is put back, so a fault handler
// that asks plimsa_host_running still gets the code that threw.
void report_fault(const PluginCall &call, const char *what) noexcept {
  guarded_void([&] {
    std::string who = describe(call);
    if (s_fault.fn) {
      // Both texts die soon after the handler returns, so a handler that wants them later must
      // copy them.
      s_fault.fn(s_fault.ctx, who.c_str(), what);
      return;
    }
    std::string text = "plug-in error: " + who + " threw an exception (" + (what ? what : "not a std::exception") + ")";
    post_line("plimsa", text.c_str());
  });
}

}  // namespace plimsa

extern "C" PLIMSA_API void PLIMSA_CDECL plimsa_host_set_fault_handler(plimsa_host_fault_fn fn, void *ctx) {
  s_fault.fn = fn;
  s_fault.ctx = ctx;
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_running(char *who, size_t size) {
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_GENERIC, [&]() -> t_plimsa_err {
    // Fails when no plug-in code runs or when the text and its terminator do not fit; the buffer
    // is then left as it was.
    if (!plimsa::g_running || !plimsa::copy_text(who, size, plimsa::describe(*plimsa::g_running)))
      return PLIMSA_ERR_GENERIC;
    return PLIMSA_ERR_NONE;
  });
}

extern "C" PLIMSA_API void PLIMSA_CDECL plimsa_host_set_console(plimsa_host_line_fn fn, void *ctx) {
  s_console.fn = fn;
  s_console.ctx = ctx;
}

extern "C" PLIMSA_API void PLIMSA_CDECL object_error(t_object *x, const char *fmt, ...) {
  char text[line_max];
  text[0] = '\0';
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf cuts at 1023 characters plus the terminator; a negative result means the message
    // could not be formatted.
    if (std::vsnprintf(text, sizeof text, fmt, ap) < 0) std::snprintf(text, sizeof text, "%s", "(unprintable message)");
    va_end(ap);
  }
  const char *who = "plimsa";
  if (x && x->o_class && x->o_class->name) who = x->o_class->name->s_name;
  plimsa::post_line(who, text);
}

// The limit is fixed at PLIMSA_ASSIST_MAX bytes, so `text` must have that much room whatever the
// message's length.
extern "C" PLIMSA_API int PLIMSA_CDECL plimsa_sprintf(char *text, const char *fmt, ...) {
  if (!text) return 0;
  text[0] = '\0';
  if (!fmt) return 0;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(text, PLIMSA_ASSIST_MAX, fmt, ap);
  va_end(ap);
  if (n < 0) {
    text[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the full text would have had, so a cut text reports what was
  // really stored, PLIMSA_ASSIST_MAX - 1.
  return n < PLIMSA_ASSIST_MAX ? n : PLIMSA_ASSIST_MAX - 1;
}
