// Opening a file into a box: search path or dialog, host-style name, native
// path, then the tag handle. Also close/dispose and the `file` attribute.
#include <new>
#include <string>

#include "sonomark.h"
#include "sonomark_paths.h"
#include "tag/fs/file_system.h"
#include "tag/tag_handle.h"
#include "tag/save/file_names.h"

namespace {

// Opens the native path through the handle. Where the library takes wide
// names, the UTF-8 path goes through the host's UTF-16 conversion first.
sonomark::TagStatus open_with_handle(sonomark::TagHandle& handle, const char* native) {
  sonomark::PathString path;
  if (!sonomark_path_of(native, path)) return sonomark::TagStatus::NotOpen;
  return handle.open(path.c_str());
}

// Opens into the box's handle, made on the first open: Ok, NotOpen, or
// OutOfMemory (no room for the handle, or for the file's parse). Nothing
// thrown may reach the host.
sonomark::TagStatus open_native_path(t_sonomark* x, const char* native) {
  if (!x->handle) x->handle = new (std::nothrow) sonomark::TagHandle();
  if (!x->handle) return sonomark::TagStatus::OutOfMemory;
  x->handle->setDurable(!x->syncs_off);
  x->handle->setId3v2Version(x->id3v2version == 3 ? 3 : 4);
  try {
    return open_with_handle(*x->handle, native);
  } catch (const std::bad_alloc&) {
    return sonomark::TagStatus::OutOfMemory;
  } catch (...) {
    return sonomark::TagStatus::NotOpen;
  }
}

// A save cut off between the two renames of a swap that could not be made
// in one step (Windows, the file held by another program) leaves no file at
// the name, only its old one moved aside: found there, the name is taken as
// found, and the open finishes the swap.
bool find_cut_off_swap(const char* requested, char* name, short* folder, uint32_t* type) {
  std::string aside;
  try {
    aside = sonomark::asideFileNameUtf8(requested);
  } catch (...) {
    return false;
  }
  if (!sonomark_locate(aside.c_str(), name, folder, type)) return false;
  const char* base = requested;
  for (const char* p = requested; *p; ++p) {
#ifdef _WIN32
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
#else
    if (*p == '/') base = p + 1;
#endif
  }
  return sonomark_copy_text(name, kPathBufferSize, base);
}

// Looks the first atom's name up in the search path. False, after posting
// "file not found", when it is not there. A name too long for the buffer is
// not cut down, since a shorter name could be some other file.
bool find_file(t_sonomark* x, const char* requested, char* name, short* folder, uint32_t* type) {
  if (sonomark_locate(requested, name, folder, type)) return true;
  if (find_cut_off_swap(requested, name, folder, type)) return true;
  object_error(&x->ob, SONOMARK_FORMAT_NOT_FOUND, requested);
  return false;
}

// Makes the host-style absolute name into `fullname` and the native path
// into `name`. False, after posting "error opening file", when the host
// cannot form either.
bool make_native_path(t_sonomark* x, short folder, char* name, char* fullname) {
  if (sonomark_native_path(folder, name, fullname)) return true;
  object_error(&x->ob, SONOMARK_FORMAT_OPEN_FAILED, fullname[0] ? fullname : name);
  return false;
}

}  // namespace

// Handler of `read` and `open` (and of drops and sets of `file`): opens the
// file named by the first atom when it is a symbol, else the one chosen in
// the host's dialog. Failures are console lines; the open file, `file` and
// the native path change only on success.
void PLIMSA_CDECL sonomark_read(t_sonomark* x, t_symbol* s, long ac, t_atom* av) {
  (void)s;
  char name[kPathBufferSize] = {};
  char fullname[kPathBufferSize] = {};
  short folder = 0;
  uint32_t type = 0;
  if (ac > 0 && av && atom_gettype(av) == A_SYM) {
    if (!find_file(x, atom_getsym(av)->s_name, name, &folder, &type)) return;
  } else if (open_dialog(name, &folder, &type, &type, 0) != 0) {
    return;  // cancelled
  }
  if (!make_native_path(x, folder, name, fullname)) return;
  // Interned first: a file opened that `file` could not name would leave
  // `file` naming the previous one.
  t_symbol* filesym = gensym(fullname);
  const sonomark::TagStatus status = filesym ? open_native_path(x, name) : sonomark::TagStatus::OutOfMemory;
  if (status == sonomark::TagStatus::OutOfMemory) {
    // Not told as a file that cannot be opened: it may open once memory is back.
    object_error(&x->ob, SONOMARK_FORMAT_OPEN_NO_MEMORY, name);
    return;
  }
  if (status != sonomark::TagStatus::Ok) {
    object_error(&x->ob, SONOMARK_FORMAT_OPEN_FAILED, name);
    return;
  }
  x->filesym = filesym;
  sonomark_copy_text(x->nativepath, sizeof x->nativepath, name);
}

// Handler of `close` and `dispose`: closes the file without saving. `file`
// keeps naming the last file opened.
void PLIMSA_CDECL sonomark_close(t_sonomark* x) {
  if (x->handle) x->handle->closeFile();
}

bool sonomark_has_file(const t_sonomark* x) { return x->handle && x->handle->isOpen(); }

// Getter of `file`: the host-style name of the last file opened, or "<none>".
// The caller owns the atom; PLIMSA_ERR_OUT_OF_MEMORY when there is no room
// for it.
t_plimsa_err PLIMSA_CDECL sonomark_attr_getfile(t_sonomark* x, void* attr, long* ac, t_atom** av) {
  (void)attr;
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  atom_setsym(*av, x->filesym ? x->filesym : g_sym_none);
  return PLIMSA_ERR_NONE;
}

// Setter of `file`: opens like `read`; with no value it does nothing. The
// outcome of the open is a console line, never the result.
t_plimsa_err PLIMSA_CDECL sonomark_attr_setfile(t_sonomark* x, void* attr, long ac, t_atom* av) {
  (void)attr;
  if (ac > 0 && av) sonomark_read(x, nullptr, ac, av);
  return PLIMSA_ERR_NONE;
}
