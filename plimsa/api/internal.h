// Host-private structures and helpers shared by the PlimsaAPI sources.
#ifndef PLIMSA_API_INTERNAL_H
#define PLIMSA_API_INTERNAL_H

#include "plimsa.h"
#include "plimsa_host.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plimsa {

enum class ObjectKind { Instance, Attribute, Outlet, Drag };

struct Message {
  t_symbol *name;
  method fn;
  short code;  // 0, A_GIMME or A_CANT
};

struct Attribute;

}  // namespace plimsa

// The opaque t_class of plimsa.h.
struct plimsa_class {
  plimsa::ObjectKind kind = plimsa::ObjectKind::Instance;
  t_symbol *name = nullptr;
  method mnew = nullptr;
  method mfree = nullptr;
  long size = 0;
  short new_code = 0;
  std::vector<plimsa::Message> messages;
  std::vector<std::unique_ptr<plimsa::Attribute>> attrs;
  t_symbol *name_space = nullptr;
};

namespace plimsa {

struct Attribute {
  t_object ob;  // first: plug-ins hold the attribute as a t_object *
  t_symbol *name = nullptr;
  t_symbol *type = nullptr;
  long flags = 0;
  method get = nullptr;
  method set = nullptr;
  long offset = 0;
  bool owned = false;  // by a class, once added
  std::vector<std::pair<t_symbol *, std::vector<t_atom>>> attrattrs;
};

struct Outlet {
  t_object ob;
  void *owner = nullptr;
  long index = 0;
  t_symbol *type = nullptr;
};

// What the host keeps beside each instance (t_object::o_host).
struct InstanceState {
  std::vector<std::unique_ptr<Outlet>> outlets;
  std::vector<std::pair<t_symbol *, t_object *>> obex;
};

struct Drag {
  t_object ob;
  t_object *target = nullptr;
  t_symbol *msg = nullptr;
};

// Host-internal classes of attributes, outlets and drag objects.
t_class *builtin_class(ObjectKind kind);

bool is_live_instance(const void *x);
// object_method on an attribute.
void *attribute_method(void *x, t_symbol *s, va_list ap);
InstanceState *instance_state(void *x);

// Casts a stored method back to its true shape.
template <class F>
F as_fn(method m) {
  return reinterpret_cast<F>(m);
}

// Copies `src` with its terminator into dst[size]; false, leaving dst
// untouched, when it does not fit.
inline bool copy_text(char *dst, size_t size, const std::string &src) {
  if (!dst || src.size() + 1 > size) return false;
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

// Posts one console line "prefix: text".
void post_line(const char *prefix, const char *text);

void emit_outlet(Outlet *o, t_symbol *s, long ac, const t_atom *av);

// Strict UTF-8 to UTF-16; false on any invalid sequence.
bool utf8_to_utf16(const char *s, std::u16string &out);

// The library's own interning: never counted or failed (see gensym).
t_symbol *intern(const char *text);

// The armed state of each PLIMSA_HOST_CALL_* (see plimsa_host_fail_call).
constexpr int host_call_kinds = 3;
extern std::atomic<bool> g_call_armed[host_call_kinds];
// Counts the call and tells whether it is the one to fail.
bool count_armed_call(int call) noexcept;
// Whether this call of `call` must fail. One relaxed load when disarmed.
inline bool fails_now(int call) noexcept {
  return g_call_armed[call].load(std::memory_order_relaxed) && count_armed_call(call);
}

t_symbol *sym_symbol();
t_symbol *sym_long();
t_symbol *sym_float();

// Atoms of `text` (see plimsa_host_parse); false with `why` on bad syntax.
bool parse_atoms(const char *text, std::vector<t_atom> &out, std::string &why);

// Plug-in code the host is about to run, named only if it throws.
struct PluginCall {
  const t_class *c;
  const char *role;  // "handler", "getter", "setter", "constructor" or "destructor"
  t_symbol *member;  // the message or attribute it is for, or null
};

// "CLASS's ROLE for MEMBER".
std::string describe(const PluginCall &call);
// Hands a throw out of plug-in code to the host's fault handler; `what` is
// null when the exception was no std::exception.
void report_fault(const PluginCall &call, const char *what) noexcept;

// The innermost plug-in code running, or null (see plimsa_host_running).
extern const PluginCall *g_running;

// Runs plug-in code f. A throw out of it is a bug of the plug-in the host
// must not hide: it is reported, and false returned so the caller fails the
// call as a refusal would.
template <class F>
bool call_plugin(const PluginCall &call, F &&f) noexcept {
  struct Running {
    const PluginCall *outer;
    ~Running() { g_running = outer; }
  } running{g_running};
  g_running = &call;
  try {
    f();
    return true;
  } catch (const std::exception &e) {
    report_fault(call, e.what());
  } catch (...) {
    report_fault(call, nullptr);
  }
  return false;
}

// Runs f, turning any exception into `fallback`: nothing escapes the C boundary.
template <class R, class F>
R guarded(R fallback, F &&f) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}
template <class F>
void guarded_void(F &&f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace plimsa

#endif
