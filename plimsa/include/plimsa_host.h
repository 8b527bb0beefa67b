/* plimsa_host.h: what PlimsaAPI offers the host application itself.
 *
 * Plug-ins never include this. The console host uses it to create and free
 * instances, dispatch messages and attributes, catch outlet and console
 * output, answer file dialogs and control the search path.
 *
 * The host drives everything from one thread. Nothing here throws.
 * Compiles as C and as C++.
 */
#ifndef PLIMSA_HOST_H
#define PLIMSA_HOST_H

#include "plimsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Output ----------------------------------------------------------- */

/* Receives every console line (object_error), without a newline. */
typedef void(PLIMSA_CDECL *plimsa_host_line_fn)(void *ctx, const char *line);
/* Null restores the default: the line and a newline on stderr. */
PLIMSA_API void PLIMSA_CDECL plimsa_host_set_console(plimsa_host_line_fn fn, void *ctx);

/* Receives every message an outlet sends: `x` owns the outlet, `outlet` is
 * its index in creation order. */
typedef void(PLIMSA_CDECL *plimsa_host_outlet_fn)(void *ctx, void *x, long outlet, t_symbol *s, long ac,
                                                  const t_atom *av);
/* Null drops outlet output. */
PLIMSA_API void PLIMSA_CDECL plimsa_host_set_outlet_sink(plimsa_host_outlet_fn fn, void *ctx);

/* Receives a fault of a plug-in: a C++ exception thrown out of plug-in code
 * the host called. `who` names that code ("echo's handler for read", "echo's
 * getter for count", "echo's setter for count", "echo's constructor", "echo's
 * destructor"); `what` is the exception's text, or null when it is no
 * std::exception. The call then fails as a refusal would: a send or an
 * accessor returns PLIMSA_ERR_GENERIC, a constructor makes no instance, an
 * instance being freed is released all the same. */
typedef void(PLIMSA_CDECL *plimsa_host_fault_fn)(void *ctx, const char *who, const char *what);
/* Null restores the default: a console line
 * "plimsa: plug-in error: WHO threw an exception (WHAT)". */
PLIMSA_API void PLIMSA_CDECL plimsa_host_set_fault_handler(plimsa_host_fault_fn fn, void *ctx);
/* Names the innermost plug-in code running now, as `who` above, into `who`
 * (`size` bytes); fails when no plug-in code runs or the name does not fit.
 * For a host that must explain why the process is ending: on Windows a throw
 * cannot leave the plug-in's DLL, whose runtime then aborts. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_running(char *who, size_t size);

/* ---- Classes and instances -------------------------------------------- */

/* The class registered under `name` in `name_space` ("box"), or null. */
PLIMSA_API t_class *PLIMSA_CDECL plimsa_host_class_find(t_symbol *name_space, t_symbol *name);
PLIMSA_API t_symbol *PLIMSA_CDECL plimsa_host_class_name(const t_class *c);
/* The constructor's argument code: 0 (none) or A_GIMME. */
PLIMSA_API long PLIMSA_CDECL plimsa_host_class_new_code(const t_class *c);

/* A message's argument code: 0, A_GIMME or A_CANT; PLIMSA_HOST_NO_MESSAGE
 * when the class has none of that name. */
#define PLIMSA_HOST_NO_MESSAGE (-1)
PLIMSA_API long PLIMSA_CDECL plimsa_host_message_code(const t_class *c, t_symbol *name);

/* Runs the class's constructor with the class name and the atoms. Null when
 * the constructor refuses, or the atoms do not fit its argument code. The
 * caller owns the instance and releases it with plimsa_host_free. */
PLIMSA_API void *PLIMSA_CDECL plimsa_host_new(t_class *c, long ac, t_atom *av);
/* Runs the destructor, then releases the outlets and the record. */
PLIMSA_API void PLIMSA_CDECL plimsa_host_free(void *x);
/* The class of a live instance, or null for anything else. */
PLIMSA_API t_class *PLIMSA_CDECL plimsa_host_class_of(const void *x);

/* Sends a message without arguments (ac must be 0) or an A_GIMME message.
 * Fails for an unknown or host-only message. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_send(void *x, t_symbol *msg, long ac, t_atom *av);

/* Queries an attribute through its getter or the field. On success *av (may
 * be null when *ac is 0) belongs to the caller: release with sysmem_freeptr. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_attr_get(void *x, t_object *attr, long *ac, t_atom **av);
/* Sets an attribute through its setter or the field. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_attr_set(void *x, t_object *attr, long ac, t_atom *av);
/* An attribute-attribute's atoms (owned by the attribute), or null with
 * *ac 0 when it was never set. */
PLIMSA_API const t_atom *PLIMSA_CDECL plimsa_host_attr_attr(t_object *attr, t_symbol *name, long *ac);

/* Calls the class's "assist" into `text` (PLIMSA_ASSIST_MAX bytes, always
 * terminated). Fails when the class has no assist. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_assist(void *x, long kind, long index, char *text);

/* Offers a dragged file to "acceptsdrag_locked" (locked non-zero) or
 * "acceptsdrag_unlocked". Succeeds when the handler accepts and names a
 * message with jdrag_object_add; *msg is then that message. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_drag(void *x, int locked, t_symbol **msg);

/* The value stored with object_obex_store, or null. */
PLIMSA_API t_object *PLIMSA_CDECL plimsa_host_obex_lookup(void *x, t_symbol *key);

/* ---- Files ------------------------------------------------------------ */

#define PLIMSA_HOST_FILE_MISSING 0
#define PLIMSA_HOST_FILE_FOLDER 1
#define PLIMSA_HOST_FILE_OTHER 2 /* anything existing that is not a folder */
PLIMSA_API int PLIMSA_CDECL plimsa_host_file_kind(const char *name);

/* The host-style absolute form of `name` (relative names are taken from the
 * current folder) into `out` of `size` bytes; fails when it does not fit. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_absolute(const char *name, char *out, size_t size);

/* The folder id of a folder's host-style absolute name, registering it when
 * new; 0 for a relative name or when ids run out. The folder need not exist. */
PLIMSA_API short PLIMSA_CDECL plimsa_host_folder_id(const char *folder);
/* Appends an existing folder to the search path; its id, or 0. */
PLIMSA_API short PLIMSA_CDECL plimsa_host_path_add(const char *folder);
/* Empties the search path (folder ids stay valid). */
PLIMSA_API void PLIMSA_CDECL plimsa_host_path_clear(void);

/* Queues the answer of the next file dialog: a file name, or null for a
 * cancel. Relative names are taken from the current folder. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_dialog_push(const char *file);
PLIMSA_API void PLIMSA_CDECL plimsa_host_dialog_clear(void);
/* Asked when a dialog opens with nothing queued: writes a file name into
 * `file` (`size` bytes) and returns non-zero, or returns 0 to cancel. With no
 * handler such a dialog is cancelled. */
typedef int(PLIMSA_CDECL *plimsa_host_dialog_fn)(void *ctx, char *file, size_t size);
PLIMSA_API void PLIMSA_CDECL plimsa_host_set_dialog_handler(plimsa_host_dialog_fn fn, void *ctx);

/* ---- Text ------------------------------------------------------------- */

/* Splits a line into atoms: words on white space, double quotes make one
 * symbol (escapes \" \\ \n \r \t \xHH; any other backslash is kept), bare integers are A_LONG, bare decimals with a
 * point or an exponent A_FLOAT, anything else A_SYM. On success *av (null
 * when *ac is 0) is released with sysmem_freeptr; on failure `err` (errsize
 * bytes) tells why. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_parse(const char *text, long *ac, t_atom **av, char *err,
                                                       size_t errsize);
/* Non-zero when a bare word of that text would be read as a number. */
PLIMSA_API int PLIMSA_CDECL plimsa_host_reads_as_number(const char *text);

/* ---- Failing calls ---------------------------------------------------- */

/* For fault-injection tests: a call of these plug-in-facing functions can be
 * made to fail the way each reports running out of memory. Off by default;
 * while a function is not armed its calls are neither counted nor failed.
 * Counted are the calls made from outside the library (plug-ins and the host
 * application), never the library's own symbol look-ups; sysmem_newptr also
 * counts the blocks the library hands out itself (atom_alloc's atom, the
 * copies of charset_utf8tounicode and plimsa_host_parse), which then fail
 * with it. */
#define PLIMSA_HOST_CALL_ATOM_ALLOC 0    /* returns PLIMSA_ERR_OUT_OF_MEMORY, writes nothing */
#define PLIMSA_HOST_CALL_GENSYM 1        /* returns null */
#define PLIMSA_HOST_CALL_SYSMEM_NEWPTR 2 /* returns null */

/* Arms `call`: its count starts again from 0, and the nth call from now
 * (n >= 1) fails, once; n 0 only counts. Fails for an unknown call or a
 * negative n. */
PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_fail_call(int call, long n);
/* The calls of `call` made since it was last armed; they stay readable after
 * plimsa_host_fail_off. 0 for an unknown call. */
PLIMSA_API long PLIMSA_CDECL plimsa_host_call_count(int call);
/* Disarms every call: nothing is counted or failed any more. */
PLIMSA_API void PLIMSA_CDECL plimsa_host_fail_off(void);

#ifdef __cplusplus
}
#endif

#endif /* PLIMSA_HOST_H */
