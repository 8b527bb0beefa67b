/* echo: a small plug-in that exercises the console host without sonomark.
 * Written in C so the interface header is checked as C too. */
#include "plimsa.h"

#include <stdio.h>
#include <string.h>

/* Defines a box class whose replies and error lines make the host's work visible to scripts.
   main() registers the class and keeps it in s_class, which echo_new needs for allocating, so main
   must succeed before a box can be made. The echo, read and open messages answer through the
   outlet stored under "dumpout"; bang, the freeing of a box and read's failures show up as
   object_error lines. The count field links several of them: each echo raises it, bang prints it,
   and the attribute's own getter and setter expose it. */
typedef struct echo {
  t_object ob;
  t_symbol *label;   /* "label": default symbol access */
  t_atom_float gain; /* "gain": default float access */
  t_atom_long count; /* "count": custom getter and setter */
  void *dumpout;
} t_echo;

static t_class *s_class;

static void *echo_new(t_symbol *s, long ac, t_atom *av) {
  (void)s;
  t_echo *x = (t_echo *)object_alloc(s_class);
  if (!x) return NULL;
  /* "new e echo fail" shows a constructor that gives up after allocating. */
  if (ac > 0 && atom_getsym(av) == gensym("fail")) return NULL;
  /* Only a symbol becomes the label. With no argument, or with a number as in "new e echo 5", it
     is the empty symbol, so echo_free has a label to print. */
  x->label = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("");
  x->dumpout = outlet_new(x, NULL);
  /* object_obex_dumpout finds the outlet under this name; without the entry the replies would go
     nowhere. */
  object_obex_store(x, gensym("dumpout"), (t_object *)x->dumpout);
  return x;
}

/* A trace in the form of a console line, written directly: a console line is
 * an error and fails the run, and a box freed is none. */
static void echo_free(t_echo *x) {
  fprintf(stderr, "echo: freed %s\n", x->label->s_name);
  fflush(stderr);
}

static void echo_echo(t_echo *x, t_symbol *s, long ac, t_atom *av) {
  x->count++;
  object_obex_dumpout(x, s, ac, av);
}

static void echo_bang(t_echo *x) { object_error((t_object *)x, "bang %ld", (long)x->count); }

static void echo_read(t_echo *x, t_symbol *s, long ac, t_atom *av) {
  (void)s;
  char name[PLIMSA_MAX_PATH_CHARS];
  char full[PLIMSA_MAX_PATH_CHARS];
  char native[PLIMSA_MAX_PATH_CHARS];
  short folder = 0;
  uint32_t type = 0;
  if (ac < 1 || atom_gettype(av) != A_SYM) {
    object_error((t_object *)x, "read needs a file name");
    return;
  }
  const char *wanted = atom_getsym(av)->s_name;
  /* The terminator needs a byte too, so the longest name accepted is one byte less than the
     buffer. This must come before the memcpy, which has no bound of its own. */
  if (strlen(wanted) >= sizeof name) {
    object_error((t_object *)x, "name too long");
    return;
  }
  /* locatefile_extended cuts the name in its buffer down to the bare file name, so it gets a copy;
     wanted stays whole for the error line. */
  memcpy(name, wanted, strlen(wanted) + 1);
  if (locatefile_extended(name, &folder, &type, NULL, 0) != 0) {
    object_error((t_object *)x, "file not found: %s", wanted);
    return;
  }
  if (path_topotentialname(folder, name, full, 0) != 0 ||
      path_nameconform(full, native, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE) != 0) {
    object_error((t_object *)x, "name too long");
    return;
  }
  t_atom out;
  atom_setsym(&out, gensym(native));
  object_obex_dumpout(x, gensym("read"), 1, &out);
}

static void echo_open(t_echo *x) {
  char name[PLIMSA_MAX_PATH_CHARS] = "";
  char full[PLIMSA_MAX_PATH_CHARS];
  short folder = 0;
  uint32_t type = 0;
  /* A cancel is answered too, by "open" without atoms, so a script can tell it from a chosen file. */
  if (open_dialog(name, &folder, &type, NULL, 0) != 0) {
    object_obex_dumpout(x, gensym("open"), 0, NULL);
    return;
  }
  if (path_topotentialname(folder, name, full, 0) != 0) return;
  t_atom out;
  atom_setsym(&out, gensym(full));
  object_obex_dumpout(x, gensym("open"), 1, &out);
}

static void echo_assist(t_echo *x, void *box, long kind, long index, char *text) {
  (void)x;
  (void)box;
  plimsa_sprintf(text, "%s %ld of echo", kind == ASSIST_INLET ? "in" : "out", index);
}

static long echo_drag_unlocked(t_echo *x, void *drag, void *view) {
  (void)view;
  /* Returning nonzero is not enough: the host refuses a drag for which no message was named. */
  jdrag_object_add(drag, (t_object *)x, gensym("read"));
  return 1;
}

static long echo_drag_locked(t_echo *x, void *drag, void *view) {
  (void)x;
  (void)drag;
  (void)view;
  return 0;
}

/* No atoms while nothing was echoed; PLIMSA_ERR_GENERIC once a negative
 * count was set. */
static t_plimsa_err echo_count_get(t_echo *x, void *attr, long *ac, t_atom **av) {
  (void)attr;
  char alloc;
  if (x->count < 0) return PLIMSA_ERR_GENERIC;
  if (x->count == 0) {
    *ac = 0;
    return PLIMSA_ERR_NONE;
  }
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  atom_setlong(*av, x->count);
  return PLIMSA_ERR_NONE;
}

/* Takes one integer; anything else is refused. */
static t_plimsa_err echo_count_set(t_echo *x, void *attr, long ac, t_atom *av) {
  (void)attr;
  /* The type must match exactly: a float such as 2.0 is refused rather than converted, and count
     keeps its old value. */
  if (ac != 1 || atom_gettype(av) != A_LONG) return PLIMSA_ERR_GENERIC;
  x->count = atom_getlong(av);
  return PLIMSA_ERR_NONE;
}

PLIMSA_EXT_EXPORT int PLIMSA_CDECL main(void) {
  t_class *c = class_new("echo", (method)echo_new, (method)echo_free, (long)sizeof(t_echo), NULL, A_GIMME, 0);
  if (!c) return 1;
  class_addmethod(c, (method)echo_echo, "echo", A_GIMME, 0);
  class_addmethod(c, (method)echo_bang, "bang", 0);
  class_addmethod(c, (method)echo_read, "read", A_GIMME, 0);
  class_addmethod(c, (method)echo_open, "open", 0);
  /* The methods marked A_CANT have C parameters of their own, such as echo_assist's text buffer,
     which a list of atoms could not supply. */
  class_addmethod(c, (method)echo_assist, "assist", A_CANT, 0);
  class_addmethod(c, (method)echo_drag_unlocked, "acceptsdrag_unlocked", A_CANT, 0);
  class_addmethod(c, (method)echo_drag_locked, "acceptsdrag_locked", A_CANT, 0);
  class_addmethod(c, (method)object_obex_dumpout, "dumpout", A_CANT, 0);

  class_addattr(c, attr_offset_new("label", gensym("symbol"), 0, NULL, NULL, (long)offsetof(t_echo, label)));
  class_addattr(c, attr_offset_new("gain", gensym("float"), 0, NULL, NULL, (long)offsetof(t_echo, gain)));
  t_object *count = attr_offset_new("count", gensym("long"), 0, NULL, NULL, (long)offsetof(t_echo, count));
  /* These two replace the default access through the offset, which label and gain keep. */
  object_method(count, gensym("setmethod"), gensym("get"), (method)echo_count_get);
  object_method(count, gensym("setmethod"), gensym("set"), (method)echo_count_set);
  class_addattr(c, count);

  if (class_register(gensym("box"), c) != PLIMSA_ERR_NONE) return 1;
  /* Set only once registration has succeeded, so s_class never holds a class the host refused. */
  s_class = c;
  return 0;
}
