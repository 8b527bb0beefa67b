// Classes: creation, messages and the namespace registry.
#include "internal.h"

#include <cstdarg>
#include <map>
#include <utility>

namespace {

// More codes than this means a list without its closing 0.
const int max_codes = 16;

// The argument code a list of codes amounts to; -1 when unsupported.
int code_of(const std::vector<int> &codes, bool allow_cant) {
  // read_codes drops the closing 0, so a list of just 0 arrives empty and means a call without
  // arguments.
  if (codes.empty()) return 0;
  // A supported list holds at most one code, so A_GIMME followed by another code has size two and
  // falls through to -1.
  if (codes.size() == 1 && codes[0] == A_GIMME) return A_GIMME;
  if (codes.size() == 1 && codes[0] == A_CANT && allow_cant) return A_CANT;
  return -1;
}

// Reading moves the argument list on, and `ap` is indeterminate in the caller afterwards, so both
// callers do nothing more with it than va_end.
std::vector<int> read_codes(int first, va_list ap) {
  std::vector<int> codes;
  for (int c = first; c != 0; c = va_arg(ap, int)) {
    codes.push_back(c);
    // The test follows the push, so a list without its 0 stops at 17 codes; code_of then answers
    // -1 because the size is not 1.
    if (static_cast<int>(codes.size()) > max_codes) break;
  }
  return codes;
}

using Registry = std::map<std::pair<t_symbol *, t_symbol *>, t_class *>;
Registry &registry() {
  // Never deleted, so static destruction at exit cannot take the map away from code still running.
  static Registry *r = new Registry;
  return *r;
}

// Every class lives as long as the process: plug-ins keep pointers to them.
std::vector<std::unique_ptr<plimsa_class>> &all_classes() {
  static auto *v = new std::vector<std::unique_ptr<plimsa_class>>;
  return *v;
}

}  // namespace

namespace plimsa {

// Makes the class on first use and returns the same pointer from then on, so a record's kind can
// be told by comparing its o_class with this result. The enum value indexes both arrays, so the
// order of the names must follow ObjectKind.
t_class *builtin_class(ObjectKind kind) {
  static t_class *classes[4] = {nullptr, nullptr, nullptr, nullptr};
  static const char *names[4] = {"object", "attr", "outlet", "drag"};
  int i = static_cast<int>(kind);
  if (!classes[i]) {
    // Kept in the static array and not in the registry, and class_register refuses its kind, so
    // plimsa_host_class_find does not return it.
    auto *c = new plimsa_class;
    c->kind = kind;
    c->name = plimsa::intern(names[i]);
    classes[i] = c;
  }
  return classes[i];
}

}  // namespace plimsa

// Returns null on a bad argument or an exception. The new class has no namespace yet;
// class_register gives it one, and messages are added through class_addmethod.
extern "C" PLIMSA_API t_class *PLIMSA_CDECL class_new(const char *name, method mnew, method mfree, long size,
                                                      method mmenu, short type, ...) {
  (void)mmenu;  // this host has no menus
  va_list ap;
  va_start(ap, type);
  t_class *made = plimsa::guarded<t_class *>(nullptr, [&]() -> t_class * {
    // A_CANT is refused here: a constructor takes either no arguments or the A_GIMME form, and
    // plimsa_host_new relies on new_code being one of these two.
    int code = code_of(read_codes(type, ap), false);
    // The size must cover t_object, because object_alloc writes o_class and o_host at the start of
    // the record.
    if (!name || !*name || !mnew || code < 0 || size < static_cast<long>(sizeof(t_object))) return nullptr;
    auto c = std::make_unique<plimsa_class>();
    c->name = plimsa::intern(name);
    c->mnew = mnew;
    c->mfree = mfree;
    c->size = size;
    c->new_code = static_cast<short>(code);
    if (!c->name) return nullptr;
    // The list owns the class. When it grows, the unique_ptrs move but the classes stay put, so
    // the raw pointer handed out remains valid.
    all_classes().push_back(std::move(c));
    return all_classes().back().get();
  });
  va_end(ap);
  return made;
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL class_addmethod(t_class *c, method m, const char *name, ...) {
  va_list ap;
  va_start(ap, name);
  t_plimsa_err rc = plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_OUT_OF_MEMORY, [&]() -> t_plimsa_err {
    // The first code is itself a variadic argument, so even a message without arguments needs an
    // explicit closing 0.
    int first = va_arg(ap, int);
    int code = code_of(read_codes(first, ap), true);
    if (!c || c->kind != plimsa::ObjectKind::Instance || !m || !name || !*name || code < 0) return PLIMSA_ERR_GENERIC;
    t_symbol *s = plimsa::intern(name);
    if (!s) return PLIMSA_ERR_OUT_OF_MEMORY;
    plimsa::Message msg{s, m, static_cast<short>(code)};
    for (plimsa::Message &old : c->messages) {
      if (old.name == s) {
        // Adding a name again replaces its handler and code in place, so a class holds one entry
        // per name and a search may stop at the first match.
        old = msg;
        return PLIMSA_ERR_NONE;
      }
    }
    c->messages.push_back(msg);
    return PLIMSA_ERR_NONE;
  });
  va_end(ap);
  return rc;
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL class_register(t_symbol *name_space, t_class *c) {
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_OUT_OF_MEMORY, [&]() -> t_plimsa_err {
    // A class that already has a namespace is refused, so it is registered at most once.
    if (!name_space || !c || c->kind != plimsa::ObjectKind::Instance || c->name_space) return PLIMSA_ERR_GENERIC;
    // emplace leaves an existing entry alone. The namespace is set after it succeeds, so a class
    // refused for a taken name can still be registered elsewhere.
    auto placed = registry().emplace(std::make_pair(name_space, c->name), c);
    if (!placed.second) return PLIMSA_ERR_GENERIC;  // the name is taken in that namespace
    c->name_space = name_space;
    return PLIMSA_ERR_NONE;
  });
}

// The key is a pair of symbol pointers, not texts, so both must be the interned symbols used at
// registration.
extern "C" PLIMSA_API t_class *PLIMSA_CDECL plimsa_host_class_find(t_symbol *name_space, t_symbol *name) {
  return plimsa::guarded<t_class *>(nullptr, [&]() -> t_class * {
    auto found = registry().find(std::make_pair(name_space, name));
    return found == registry().end() ? nullptr : found->second;
  });
}

extern "C" PLIMSA_API t_symbol *PLIMSA_CDECL plimsa_host_class_name(const t_class *c) { return c ? c->name : nullptr; }

extern "C" PLIMSA_API long PLIMSA_CDECL plimsa_host_class_new_code(const t_class *c) { return c ? c->new_code : 0; }

// A missing message needs its own value, because 0 is a real code: a handler without arguments.
extern "C" PLIMSA_API long PLIMSA_CDECL plimsa_host_message_code(const t_class *c, t_symbol *name) {
  if (!c) return PLIMSA_HOST_NO_MESSAGE;
  for (const plimsa::Message &m : c->messages)
    if (m.name == name) return m.code;
  return PLIMSA_HOST_NO_MESSAGE;
}
