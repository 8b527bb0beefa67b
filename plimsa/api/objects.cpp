// Instances: allocation, lifetime, dispatch, outlets and the obex table.
#include "internal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

using plimsa::InstanceState;
using plimsa::ObjectKind;

// Addresses of the records object_alloc made and release has not yet freed. The set is never
// deleted, so it outlasts static destruction.
std::unordered_set<const void *> &live_instances() {
  static auto *set = new std::unordered_set<const void *>;
  return *set;
}

// Records object_alloc made while a constructor runs, so a constructor that
// gives up does not leak them.
std::vector<void *> *s_constructing = nullptr;

struct OutletSink {
  plimsa_host_outlet_fn fn = nullptr;
  void *ctx = nullptr;
} s_sink;

// The pointer goes into the class's message list, so a class_addmethod that grows the list makes
// it stale. A null class has no messages, which lets callers pass the result of
// plimsa_host_class_of unchecked.
const plimsa::Message *find_message(const t_class *c, t_symbol *name) {
  if (!c) return nullptr;
  for (const plimsa::Message &m : c->messages)
    if (m.name == name) return &m;
  return nullptr;
}

// Releases what the host owns of an instance and the record, without the
// destructor.
void release(void *x) {
  // The address leaves the set before the memory is freed, as a later allocation may get the same
  // address. Deleting the state also frees the outlets, but not the objects stored in the obex
  // table.
  live_instances().erase(x);
  auto *ob = static_cast<t_object *>(x);
  delete static_cast<InstanceState *>(ob->o_host);
  std::free(x);
}

}  // namespace

namespace plimsa {

// Looks up the address without reading the memory behind it, so a null or unknown pointer is
// answered with false.
bool is_live_instance(const void *x) { return x && live_instances().count(x) != 0; }

InstanceState *instance_state(void *x) {
  return is_live_instance(x) ? static_cast<InstanceState *>(static_cast<t_object *>(x)->o_host) : nullptr;
}

// Does nothing without a sink, an outlet or a selector; the sink learns the outlet by its owner
// and index.
void emit_outlet(Outlet *o, t_symbol *s, long ac, const t_atom *av) {
  if (s_sink.fn && o && s) s_sink.fn(s_sink.ctx, o->owner, o->index, s, ac, av);
}

}  // namespace plimsa

// Makes a zeroed record of the class's size, starting with t_object, and enters it as live. The
// plug-in's own fields follow the header and start at zero.
extern "C" PLIMSA_API void *PLIMSA_CDECL object_alloc(t_class *c) {
  return plimsa::guarded<void *>(nullptr, [&]() -> void * {
    if (!c || c->kind != ObjectKind::Instance || c->size < static_cast<long>(sizeof(t_object))) return nullptr;
    // Held by the unique_ptr until the record is complete, so the early returns free it.
    std::unique_ptr<InstanceState> state(new InstanceState);
    void *x = std::calloc(1, static_cast<size_t>(c->size));
    if (!x) return nullptr;
    try {
      // Either insertion can run out of memory. The catch undoes the first one, so no freed
      // address stays in the live set; erasing an absent address does no harm.
      live_instances().insert(x);
      if (s_constructing) s_constructing->push_back(x);
    } catch (...) {
      live_instances().erase(x);
      std::free(x);
      return nullptr;
    }
    auto *ob = static_cast<t_object *>(x);
    ob->o_class = c;
    ob->o_host = state.release();
    return x;
  });
}

// Runs a handler that takes no arguments and returns x, or null if there is none or it threw.
// A_GIMME and A_CANT handlers are refused, as their calls have another shape.
extern "C" PLIMSA_API void *PLIMSA_CDECL object_method(void *x, t_symbol *s, ...) {
  va_list ap;
  va_start(ap, s);
  void *result = plimsa::guarded<void *>(nullptr, [&]() -> void * {
    auto *ob = static_cast<t_object *>(x);
    if (!ob || !s) return nullptr;
    // Attributes are not in the live set, so they must be picked out before the instance check.
    // This reads o_class first, so x must point at a record that starts with t_object.
    if (ob->o_class == plimsa::builtin_class(ObjectKind::Attribute)) return plimsa::attribute_method(x, s, ap);
    if (!plimsa::is_live_instance(x)) return nullptr;
    const plimsa::Message *m = find_message(ob->o_class, s);
    if (!m || m->code != 0) return nullptr;
    bool ran = plimsa::call_plugin({ob->o_class, "handler", s}, [&] { plimsa::as_fn<plimsa_bang_fn>(m->fn)(x); });
    return ran ? x : nullptr;
  });
  va_end(ap);
  return result;
}

extern "C" PLIMSA_API void *PLIMSA_CDECL outlet_new(void *x, const char *type) {
  return plimsa::guarded<void *>(nullptr, [&]() -> void * {
    InstanceState *st = plimsa::instance_state(x);
    if (!st) return nullptr;
    auto o = std::make_unique<plimsa::Outlet>();
    o->ob.o_class = plimsa::builtin_class(ObjectKind::Outlet);
    o->ob.o_host = nullptr;
    o->owner = x;
    // Indexes follow the order of creation from 0: the third outlet gets 2.
    o->index = static_cast<long>(st->outlets.size());
    o->type = type ? plimsa::intern(type) : nullptr;
    // The instance owns its outlets and release frees them. The list may move its unique_ptrs, but
    // the outlet itself stays at the address given to the plug-in.
    st->outlets.push_back(std::move(o));
    return st->outlets.back().get();
  });
}

// Stores a borrowed pointer: the host does not free `val`, neither when it is replaced nor with
// the instance. Storing null makes a lookup answer as if the key were absent.
extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL object_obex_store(void *x, t_symbol *key, t_object *val) {
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_OUT_OF_MEMORY, [&]() -> t_plimsa_err {
    InstanceState *st = plimsa::instance_state(x);
    if (!st || !key) return PLIMSA_ERR_GENERIC;
    for (auto &entry : st->obex) {
      if (entry.first == key) {
        entry.second = val;
        return PLIMSA_ERR_NONE;
      }
    }
    st->obex.emplace_back(key, val);
    return PLIMSA_ERR_NONE;
  });
}

extern "C" PLIMSA_API t_object *PLIMSA_CDECL plimsa_host_obex_lookup(void *x, t_symbol *key) {
  InstanceState *st = plimsa::instance_state(x);
  if (!st) return nullptr;
  for (auto &entry : st->obex)
    if (entry.first == key) return entry.second;
  return nullptr;
}

extern "C" PLIMSA_API void PLIMSA_CDECL object_obex_dumpout(void *x, t_symbol *s, long ac, t_atom *av) {
  plimsa::guarded_void([&] {
    // The plug-in must have stored an outlet under "dumpout" beforehand; otherwise nothing is
    // sent.
    t_object *o = plimsa_host_obex_lookup(x, plimsa::intern("dumpout"));
    if (!o || o->o_class != plimsa::builtin_class(ObjectKind::Outlet) || ac < 0 || (ac > 0 && !av)) return;
    // The class check above proves this is an Outlet, and `ob` is its first member, so both share
    // one address.
    plimsa::emit_outlet(reinterpret_cast<plimsa::Outlet *>(o), s, ac, av);
  });
}

extern "C" PLIMSA_API void PLIMSA_CDECL plimsa_host_set_outlet_sink(plimsa_host_outlet_fn fn, void *ctx) {
  s_sink.fn = fn;
  s_sink.ctx = ctx;
}

extern "C" PLIMSA_API t_class *PLIMSA_CDECL plimsa_host_class_of(const void *x) {
  return plimsa::is_live_instance(x) ? static_cast<const t_object *>(x)->o_class : nullptr;
}

// Runs the constructor and returns its instance, or null when it refuses, throws or returns
// something else. The caller ends the instance with plimsa_host_free.
extern "C" PLIMSA_API void *PLIMSA_CDECL plimsa_host_new(t_class *c, long ac, t_atom *av) {
  return plimsa::guarded<void *>(nullptr, [&]() -> void * {
    if (!c || c->kind != ObjectKind::Instance || ac < 0 || (ac > 0 && !av)) return nullptr;
    if (c->new_code == 0 && ac != 0) return nullptr;
    std::vector<void *> made;
    // Constructors can nest: one that calls plimsa_host_new gets a separate inner list, and the
    // outer list comes back on the way out, also after an exception.
    struct Restore {
      std::vector<void *> *outer;
      ~Restore() { s_constructing = outer; }
    } restore{s_constructing};
    s_constructing = &made;
    void *x = nullptr;
    plimsa::call_plugin({c, "constructor", nullptr}, [&] {
      // new_code tells the true shape of mnew; casting to the other one would call it with the
      // wrong arguments. If it throws, x stays null and the check below fails.
      x = c->new_code == A_GIMME ? plimsa::as_fn<plimsa_new_fn>(c->mnew)(c->name, ac, av)
                                 : plimsa::as_fn<void *(PLIMSA_CDECL *)(void)>(c->mnew)();
    });
    bool valid = false;
    // x is read only once it equals a recorded allocation, so a stray pointer from the constructor
    // is compared but not followed.
    for (void *m : made)
      if (m == x && static_cast<t_object *>(x)->o_class == c) valid = true;
    if (!valid) {
      // Refused, thrown, or not a record of this class made by this constructor: the
      // constructor has no way to free what it allocated, so the host does.
      for (void *m : made) release(m);
      return nullptr;
    }
    return x;
  });
}

// Ignores null and addresses that are not live, so a second free of the same instance does nothing
// while its address is not in use again.
extern "C" PLIMSA_API void PLIMSA_CDECL plimsa_host_free(void *x) {
  plimsa::guarded_void([&] {
    if (!plimsa::is_live_instance(x)) return;
    t_class *c = static_cast<t_object *>(x)->o_class;
    // A destructor that throws still leaves the record to the host.
    if (c->mfree) plimsa::call_plugin({c, "destructor", nullptr}, [&] { plimsa::as_fn<plimsa_free_fn>(c->mfree)(x); });
    // Comes after the destructor, which can therefore still use its outlets and obex entries.
    release(x);
  });
}

// Fails for an unknown instance or message, for arguments that do not suit the handler, and when
// the handler throws.
extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_send(void *x, t_symbol *msg, long ac, t_atom *av) {
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_GENERIC, [&]() -> t_plimsa_err {
    t_class *c = plimsa_host_class_of(x);
    const plimsa::Message *m = find_message(c, msg);
    if (!m || ac < 0 || (ac > 0 && !av)) return PLIMSA_ERR_GENERIC;
    bool ran = false;
    // An A_GIMME handler takes any count, 0 included; a code 0 handler with ac = 1 is not run. For
    // A_CANT neither branch applies, so `ran` stays false.
    if (m->code == A_GIMME)
      ran = plimsa::call_plugin({c, "handler", msg}, [&] { plimsa::as_fn<plimsa_gimme_fn>(m->fn)(x, msg, ac, av); });
    else if (m->code == 0 && ac == 0)
      ran = plimsa::call_plugin({c, "handler", msg}, [&] { plimsa::as_fn<plimsa_bang_fn>(m->fn)(x); });
    return ran ? PLIMSA_ERR_NONE : PLIMSA_ERR_GENERIC;
  });
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_assist(void *x, long kind, long index, char *text) {
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_GENERIC, [&]() -> t_plimsa_err {
    if (!text) return PLIMSA_ERR_GENERIC;
    // Clears the full PLIMSA_ASSIST_MAX bytes, so `text` must have that room. This precedes the
    // other checks, so those failures leave an empty text.
    std::memset(text, 0, PLIMSA_ASSIST_MAX);
    t_class *c = plimsa_host_class_of(x);
    const plimsa::Message *m = find_message(c, plimsa::intern("assist"));
    if (!m || m->code != A_CANT || (kind != ASSIST_INLET && kind != ASSIST_OUTLET) || index < 0)
      return PLIMSA_ERR_GENERIC;
    bool ran = plimsa::call_plugin({c, "handler", m->name},
                                   [&] { plimsa::as_fn<plimsa_assist_fn>(m->fn)(x, nullptr, kind, index, text); });
    // Ends the text even if the handler filled the buffer or threw halfway.
    text[PLIMSA_ASSIST_MAX - 1] = '\0';
    return ran ? PLIMSA_ERR_NONE : PLIMSA_ERR_GENERIC;
  });
}

// Called by a plug-in on the object that plimsa_host_drag hands to its handler; it records an
// action without performing it.
extern "C" PLIMSA_API void PLIMSA_CDECL jdrag_object_add(void *dragobj, t_object *obj, t_symbol *msg) {
  auto *ob = static_cast<t_object *>(dragobj);
  if (!ob || ob->o_class != plimsa::builtin_class(ObjectKind::Drag) || !obj || !msg) return;
  auto *d = reinterpret_cast<plimsa::Drag *>(ob);
  if (!d->msg) {  // the first action named is the one a drop performs
    d->target = obj;
    d->msg = msg;
  }
}

// Asks the instance whether it takes a drop and, if so, returns in *msg the message to send.
// Sending it is left to the caller.
extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_drag(void *x, int locked, t_symbol **msg) {
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_GENERIC, [&]() -> t_plimsa_err {
    if (msg) *msg = nullptr;
    t_symbol *name = plimsa::intern(locked ? "acceptsdrag_locked" : "acceptsdrag_unlocked");
    t_class *c = plimsa_host_class_of(x);
    const plimsa::Message *m = find_message(c, name);
    if (!m || m->code != A_CANT || !msg) return PLIMSA_ERR_GENERIC;
    // Lives on the stack for this one handler call, so the plug-in must not keep the pointer.
    plimsa::Drag drag;
    drag.ob.o_class = plimsa::builtin_class(ObjectKind::Drag);
    drag.ob.o_host = nullptr;
    long accepted = 0;
    // The result needs no check: a throw skips the assignment and `accepted` stays 0, which counts
    // as a refusal.
    plimsa::call_plugin({c, "handler", name},
                        [&] { accepted = plimsa::as_fn<plimsa_acceptsdrag_fn>(m->fn)(x, &drag, nullptr); });
    // A drop reaches the box it was made on only.
    if (!accepted || !drag.msg || drag.target != x) return PLIMSA_ERR_GENERIC;
    *msg = drag.msg;
    return PLIMSA_ERR_NONE;
  });
}
