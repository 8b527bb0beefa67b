// Instance lifecycle, assistance and drag acceptance.
#include "sonomark.h"
#include "tag/tag_handle.h"

// Called by the host for each new box. Box arguments are not looked at. The
// file handle is made on the first open, so nothing here can fail after the
// host allocated the record. Returns null when the host has no memory.
void* PLIMSA_CDECL sonomark_new(t_symbol* s, long ac, t_atom* av) {
  (void)s, (void)ac, (void)av;  // typed box arguments have no effect
  auto* x = static_cast<t_sonomark*>(object_alloc(g_class));
  if (!x) return nullptr;
  void* dumpout = outlet_new(x, nullptr);
  if (dumpout) object_obex_store(x, gensym("dumpout"), static_cast<t_object*>(dumpout));
  x->handle = nullptr;
  x->nativepath[0] = '\0';
  return x;
}

// Called by the host when the box goes. Closes the file without saving; the
// host owns and frees the record itself.
void PLIMSA_CDECL sonomark_free(t_sonomark* x) {
  delete x->handle;
  x->handle = nullptr;
}

// Writes the inlet's or outlet's description. `text` is the host's assist
// buffer; only our own short fixed texts go into it.
void PLIMSA_CDECL sonomark_assist(t_sonomark* x, void* box, long kind, long index, char* text) {
  (void)x, (void)box, (void)index;  // one inlet and one outlet: the index says nothing
  plimsa_sprintf(text, "%s", kind == ASSIST_INLET ? "messages in" : "out");
}

// Asked by the host when something is dragged over the box, locked or not:
// a drop sends `read` with the item's name. Accepts everything; `read`
// reports what it cannot open.
long PLIMSA_CDECL sonomark_acceptsdrag(t_sonomark* x, void* drag, void* view) {
  (void)view;
  jdrag_object_add(drag, &x->ob, g_sym_read);
  return 1;
}
