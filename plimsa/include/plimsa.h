/* plimsa.h: the programming interface the Plimsa host offers its plug-ins.
 *
 * A plug-in is a shared library exporting one function, `main`, which the host
 * calls once after loading it. Everything else a plug-in does goes through the
 * functions below, all provided by the host's library PlimsaAPI.
 *
 * Rules of the boundary:
 * - Symbols are interned: equal texts give the same pointer; compare by pointer.
 *   Symbol text is UTF-8 and lives as long as the host.
 * - Functions a plug-in hands to the host are stored as the generic `method`
 *   and called back by the host with their true signature, which the kind of
 *   registration decides (see the plug-in-side types at the end).
 * - Errors come back as t_plimsa_err codes; nothing here throws or longjmps.
 * - Path buffers handed to the host are PLIMSA_MAX_PATH_CHARS bytes. A host
 *   function that fills one fails rather than truncate.
 *
 * Compiles as C and as C++.
 */
#ifndef PLIMSA_H
#define PLIMSA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PLIMSA_CDECL __cdecl
#if defined(PLIMSA_BUILDING_API)
#define PLIMSA_API __declspec(dllexport)
#else
#define PLIMSA_API __declspec(dllimport)
#endif
#define PLIMSA_EXT_EXPORT __declspec(dllexport)
#else
#define PLIMSA_CDECL
#define PLIMSA_API __attribute__((visibility("default")))
#define PLIMSA_EXT_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__GNUC__)
#define PLIMSA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PLIMSA_PRINTF(fmt, args)
#endif

/* ---- Limits and codes ------------------------------------------------- */

/* Size in bytes, terminator included, of every path buffer. */
#define PLIMSA_MAX_PATH_CHARS 2048
/* Size in bytes of the text buffer an assist handler writes into. */
#define PLIMSA_ASSIST_MAX 512

typedef int32_t t_plimsa_err;
#define PLIMSA_ERR_NONE 0
#define PLIMSA_ERR_GENERIC (-1)
#define PLIMSA_ERR_OUT_OF_MEMORY (-4)

/* Atom types. */
#define A_NOTHING 0
#define A_LONG 1
#define A_FLOAT 2
#define A_SYM 3
/* Argument codes of class_new and class_addmethod. */
#define A_GIMME 8 /* any atoms: handler gets (x, symbol, count, atoms) */
#define A_CANT 9  /* called by the host only, with a signature it knows */

/* Inspector assistance kinds. */
#define ASSIST_INLET 1
#define ASSIST_OUTLET 2

/* ---- Types ------------------------------------------------------------ */

typedef struct plimsa_symbol {
  const char *s_name; /* UTF-8, never null, owned by the host */
} t_symbol;

typedef int32_t t_atom_long;
typedef double t_atom_float;

typedef struct plimsa_atom {
  short a_type; /* A_NOTHING, A_LONG, A_FLOAT or A_SYM */
  union {
    t_atom_long w_long;
    t_atom_float w_float;
    t_symbol *w_sym;
  } a_w;
} t_atom;

typedef struct plimsa_class t_class; /* opaque, owned by the host */

/* Every object the host knows begins with this header: instances (the first
 * member of a plug-in's record), attributes and outlets alike. */
typedef struct plimsa_object {
  t_class *o_class; /* the object's class; set by the host */
  void *o_host;     /* host-private state; never touched by plug-ins */
} t_object;

/* Generic function pointer; see the plug-in-side types for the true shapes.
 * It has the one shape compilers let any function be cast to without a
 * cast-function-type warning. */
typedef void(PLIMSA_CDECL *method)(void);

/* ---- Symbols ---------------------------------------------------------- */

/* The interned symbol for a UTF-8 text; null only when out of memory. */
PLIMSA_API t_symbol *PLIMSA_CDECL gensym(const char *text);

/* ---- Classes ---------------------------------------------------------- */

/* A new class. `mnew` gets the arguments the codes describe (A_GIMME:
 * symbol, count, atoms); `mfree` gets the instance; `size` is the instance
 * record's size, header included. The code list ends with 0. Null on failure. */
PLIMSA_API t_class *PLIMSA_CDECL class_new(const char *name, method mnew, method mfree, long size, method mmenu,
                                           short type, ...);

/* Adds a message. The code list ends with 0: (m, "bang", 0) takes no
 * arguments, (m, "read", A_GIMME, 0) any atoms, (m, "assist", A_CANT, 0) is
 * host-only. Replaces an earlier message of the same name. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL class_addmethod(t_class *c, method m, const char *name, ...);

/* A new attribute over the instance field at `offset`, of type `type`
 * ("symbol", "long", "float"; the field is then a t_symbol *, a t_atom_long or
 * a t_atom_float). `get`/`set` may be null: the host then reads or writes the
 * field itself. Null on failure. The class takes ownership once it is added
 * with class_addattr, which fails when the field lies outside the record. */
PLIMSA_API t_object *PLIMSA_CDECL attr_offset_new(const char *name, t_symbol *type, long flags, method get, method set,
                                                  long offset);

/* Adds an attribute to a class, which then owns it. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL class_addattr(t_class *c, t_object *attr);

/* The class's attribute of that name, or null. */
PLIMSA_API t_object *PLIMSA_CDECL class_attr_get(t_class *c, t_symbol *attrname);

/* Sets an attribute-attribute (e.g. "style", "label") from a text. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL class_attr_addattr_parse(t_class *c, const char *attrname, const char *attrname2,
                                                              t_symbol *type, long flags, const char *text);

/* Sets an attribute-attribute from atoms described by `fmt`: one letter per
 * argument, 's' a t_symbol *, 'l' a t_atom_long, 'f' a double. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL class_attr_addattr_format(t_class *c, const char *attrname, const char *attrname2,
                                                               t_symbol *type, long flags, const char *fmt, ...);

/* Makes the class known in a namespace ("box" for patch objects). */
PLIMSA_API t_plimsa_err PLIMSA_CDECL class_register(t_symbol *name_space, t_class *c);

/* ---- Objects ---------------------------------------------------------- */

/* A new instance record of `c`'s size, all zero after the header; null when
 * out of memory. Only a class's constructor calls this. */
PLIMSA_API void *PLIMSA_CDECL object_alloc(t_class *c);

/* Sends a message to a host object. Attributes understand
 *   object_method(attr, gensym("getname"))  -> the attribute's name symbol
 *   object_method(attr, gensym("setmethod"), gensym("get"|"set"), (method)fn)
 *                                           -> installs a custom accessor
 *                                              (returns the attribute)
 * Instances understand their class's messages without arguments (returns
 * the instance). Returns null for a message the object does not understand. */
PLIMSA_API void *PLIMSA_CDECL object_method(void *x, t_symbol *s, ...);

/* A new outlet on the instance, owned by the instance's box. `type` null
 * means any message. Null on failure. */
PLIMSA_API void *PLIMSA_CDECL outlet_new(void *x, const char *type);

/* Stores a value in the instance's host-side table ("dumpout" names the
 * outlet that carries attribute answers). */
PLIMSA_API t_plimsa_err PLIMSA_CDECL object_obex_store(void *x, t_symbol *key, t_object *val);

/* The host's handler of the `dumpout` message: sends the message out of the
 * outlet stored under "dumpout". */
PLIMSA_API void PLIMSA_CDECL object_obex_dumpout(void *x, t_symbol *s, long ac, t_atom *av);

/* Posts one error line, "CLASS: text", to the host console. `fmt` is a
 * printf format and must be a literal of the plug-in's, never outside text. */
PLIMSA_API void PLIMSA_CDECL object_error(t_object *x, const char *fmt, ...) PLIMSA_PRINTF(2, 3);

/* ---- Atoms ------------------------------------------------------------ */

/* Makes room for an attribute getter's answer. When *ac is 0 or *av null it
 * allocates one atom, sets *ac to 1 and *alloc to 1; the caller of the getter
 * owns it. Returns PLIMSA_ERR_NONE once room for one atom exists. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL atom_alloc(long *ac, t_atom **av, char *alloc);

PLIMSA_API t_plimsa_err PLIMSA_CDECL atom_setsym(t_atom *a, t_symbol *s);
PLIMSA_API t_plimsa_err PLIMSA_CDECL atom_setlong(t_atom *a, t_atom_long v);
PLIMSA_API t_plimsa_err PLIMSA_CDECL atom_setfloat(t_atom *a, t_atom_float v);
/* The atom's type, A_NOTHING for null. */
PLIMSA_API long PLIMSA_CDECL atom_gettype(const t_atom *a);
/* The atom's symbol; the empty symbol when it holds none. */
PLIMSA_API t_symbol *PLIMSA_CDECL atom_getsym(const t_atom *a);
/* The atom as an integer: floats truncated toward zero, anything else 0. */
PLIMSA_API t_atom_long PLIMSA_CDECL atom_getlong(const t_atom *a);
/* The atom as a float: integers converted, anything else 0. */
PLIMSA_API t_atom_float PLIMSA_CDECL atom_getfloat(const t_atom *a);

/* ---- Files ------------------------------------------------------------ */

/* Looks `name` (a PLIMSA_MAX_PATH_CHARS buffer) up: an absolute name
 * directly, a relative one in each search-path folder in order. Returns 0 when
 * found, with *outpath the folder id and `name` the file's name within it.
 * numtypes 0 accepts every type; *outtype receives the type found (0). */
PLIMSA_API short PLIMSA_CDECL locatefile_extended(char *name, short *outpath, uint32_t *outtype,
                                                  const uint32_t *typelist, short numtypes);

/* Asks the user for a file. Returns 0 when one was chosen, with its name in
 * `name` (a PLIMSA_MAX_PATH_CHARS buffer) and its folder in *outpath;
 * non-zero when cancelled. */
PLIMSA_API short PLIMSA_CDECL open_dialog(char *name, short *outpath, uint32_t *outtype, uint32_t *typelist,
                                          short numtypes);

/* Writes the host-style absolute name of `file` in folder `path` into `name`
 * (a PLIMSA_MAX_PATH_CHARS buffer). Returns 0, or non-zero when the folder is
 * unknown or the result does not fit. */
PLIMSA_API short PLIMSA_CDECL path_topotentialname(short path, const char *file, char *name, short check);

/* Path styles and types of path_nameconform. */
#define PATH_STYLE_NATIVE 4
#define PATH_TYPE_ABSOLUTE 1

/* Converts a host-style name into `dst` (a PLIMSA_MAX_PATH_CHARS buffer) in
 * the platform's own form (backslashes on Windows). Only PATH_STYLE_NATIVE
 * with PATH_TYPE_ABSOLUTE is offered. Returns 0, or non-zero for another
 * style or type, or when the result does not fit. */
PLIMSA_API short PLIMSA_CDECL path_nameconform(const char *src, char *dst, long style, long type);

/* A new NUL-terminated UTF-16 copy of a UTF-8 text, or null when the text is
 * not valid UTF-8 or memory is short. *outlen, when given, receives the
 * length in code units. Release with sysmem_freeptr. */
PLIMSA_API unsigned short *PLIMSA_CDECL charset_utf8tounicode(const char *s, long *outlen);

/* A new uninitialised block of `size` bytes, or null when memory is short.
 * Release with sysmem_freeptr. */
PLIMSA_API void *PLIMSA_CDECL sysmem_newptr(size_t size);
/* Releases memory the host handed out (UTF-16 copies, getter answers). */
PLIMSA_API void PLIMSA_CDECL sysmem_freeptr(void *ptr);

/* ---- Drag and drop ---------------------------------------------------- */

/* Called from an acceptsdrag handler: a drop of the dragged item sends `msg`
 * to `obj` with the item's file name. */
PLIMSA_API void PLIMSA_CDECL jdrag_object_add(void *dragobj, t_object *obj, t_symbol *msg);

/* ---- Text ------------------------------------------------------------- */

/* The host's formatter for assistance text: writes into an assist buffer of
 * PLIMSA_ASSIST_MAX bytes, truncating. Returns the length written. */
PLIMSA_API int PLIMSA_CDECL plimsa_sprintf(char *text, const char *fmt, ...) PLIMSA_PRINTF(2, 3);

/* ---- Plug-in side ------------------------------------------------------
 * The shapes the host calls back with. A plug-in's functions have exactly
 * these signatures and are cast to `method` only when handed over. */

/* The one export: called once after loading; returns 0 on success. */
typedef int(PLIMSA_CDECL *plimsa_main_fn)(void);
/* class_new constructor with A_GIMME. */
typedef void *(PLIMSA_CDECL *plimsa_new_fn)(t_symbol *s, long ac, t_atom *av);
/* Destructor, and messages without arguments. */
typedef void(PLIMSA_CDECL *plimsa_free_fn)(void *x);
typedef void(PLIMSA_CDECL *plimsa_bang_fn)(void *x);
/* A_GIMME message. */
typedef void(PLIMSA_CDECL *plimsa_gimme_fn)(void *x, t_symbol *s, long ac, t_atom *av);
/* Host-only "assist": kind is ASSIST_INLET or ASSIST_OUTLET; text is a
 * PLIMSA_ASSIST_MAX buffer. */
typedef void(PLIMSA_CDECL *plimsa_assist_fn)(void *x, void *box, long kind, long index, char *text);
/* Host-only "acceptsdrag_unlocked"/"acceptsdrag_locked": non-zero accepts. */
typedef long(PLIMSA_CDECL *plimsa_acceptsdrag_fn)(void *x, void *drag, void *view);
/* Attribute getter: fills *ac and *av (see atom_alloc); the caller owns *av. */
typedef t_plimsa_err(PLIMSA_CDECL *plimsa_attr_get_fn)(void *x, void *attr, long *ac, t_atom **av);
/* Attribute setter: the host owns av. */
typedef t_plimsa_err(PLIMSA_CDECL *plimsa_attr_set_fn)(void *x, void *attr, long ac, t_atom *av);

#ifdef __cplusplus
}
#endif

#endif /* PLIMSA_H */
