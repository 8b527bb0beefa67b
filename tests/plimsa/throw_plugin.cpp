// thrower: a faulty plug-in whose code throws C++ exceptions into the host,
// so the console tests can check that the host names the fault and goes on.
// "level" also has a working path, to show the box still answers after a throw.
#include "plimsa.h"

#include <cstddef>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace {

struct t_thrower {
  t_object ob;
  t_symbol *label;
  t_atom_long level;
  void *dumpout;
};

// Thrown where no std::exception is: the host cannot ask it for a text.
struct Oddity {
  int code;
};

t_class *s_class = nullptr;

// "new t thrower throw" fails inside the constructor, after allocating.
void *PLIMSA_CDECL thrower_new(t_symbol *s, long ac, t_atom *av) {
  (void)s;
  auto *x = static_cast<t_thrower *>(object_alloc(s_class));
  if (!x) return nullptr;
  if (ac > 0 && atom_getsym(av) == gensym("throw")) throw std::runtime_error("no room for the box");
  x->label = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("");
  x->dumpout = outlet_new(x, nullptr);
  object_obex_store(x, gensym("dumpout"), static_cast<t_object *>(x->dumpout));
  return x;
}

// A box labelled "fragile" throws while freed.
void PLIMSA_CDECL thrower_free(t_thrower *x) {
  if (x->label == gensym("fragile")) throw Oddity{3};
  // A trace, not a console line: those are errors (see echo_plugin.c).
  std::fprintf(stderr, "thrower: freed %s\n", x->label->s_name);
  std::fflush(stderr);
}

void PLIMSA_CDECL thrower_boom(t_thrower *x, t_symbol *s, long ac, t_atom *av) {
  (void)x;
  (void)s;
  if (ac > 0 && atom_getsym(av) == gensym("odd")) throw Oddity{1};
  throw std::runtime_error("disk on fire");
}

void PLIMSA_CDECL thrower_bang(t_thrower *x) { object_error(&x->ob, "bang %ld", static_cast<long>(x->level)); }

// Throws while level is 13; otherwise a working getter.
t_plimsa_err PLIMSA_CDECL thrower_level_get(t_thrower *x, void *attr, long *ac, t_atom **av) {
  (void)attr;
  if (x->level == 13) throw std::bad_alloc();
  char alloc;
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  atom_setlong(*av, x->level);
  return PLIMSA_ERR_NONE;
}

// Throws for a negative level; stores any other integer.
t_plimsa_err PLIMSA_CDECL thrower_level_set(t_thrower *x, void *attr, long ac, t_atom *av) {
  (void)attr;
  if (ac != 1 || atom_gettype(av) != A_LONG) return PLIMSA_ERR_GENERIC;
  if (atom_getlong(av) < 0) throw Oddity{2};
  x->level = atom_getlong(av);
  return PLIMSA_ERR_NONE;
}

}  // namespace

extern "C" PLIMSA_EXT_EXPORT int PLIMSA_CDECL main(void) {
  t_class *c = class_new("thrower", reinterpret_cast<method>(thrower_new), reinterpret_cast<method>(thrower_free),
                         static_cast<long>(sizeof(t_thrower)), nullptr, A_GIMME, 0);
  if (!c) return 1;
  class_addmethod(c, reinterpret_cast<method>(thrower_boom), "boom", A_GIMME, 0);
  class_addmethod(c, reinterpret_cast<method>(thrower_bang), "bang", 0);
  class_addmethod(c, reinterpret_cast<method>(object_obex_dumpout), "dumpout", A_CANT, 0);
  t_object *level =
      attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, static_cast<long>(offsetof(t_thrower, level)));
  object_method(level, gensym("setmethod"), gensym("get"), reinterpret_cast<method>(thrower_level_get));
  object_method(level, gensym("setmethod"), gensym("set"), reinterpret_cast<method>(thrower_level_set));
  class_addattr(c, level);
  if (class_register(gensym("box"), c) != PLIMSA_ERR_NONE) return 1;
  s_class = c;
  return 0;
}
