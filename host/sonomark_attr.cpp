// The seven tag attributes: four accessors that find their field from the
// attribute's name and go through the box's tag handle for every get and set.
// None lets an exception reach the host: a host that dies loses the patch.
#include <cstdint>
#include <new>
#include <string>

#include "sonomark.h"
#include "tag/tag_field.h"
#include "tag/tag_handle.h"

namespace {

using sonomark::FieldKind;
using sonomark::TagFieldInfo;
using sonomark::TagStatus;

const TagFieldInfo* field_of_kind(void* attr, FieldKind kind) {
  const TagFieldInfo* row = sonomark_field_of(attr);
  return row && row->kind == kind ? row : nullptr;
}

// The host code for a read that did not give a value.
t_plimsa_err read_error(TagStatus status) {
  return status == TagStatus::OutOfMemory ? PLIMSA_ERR_OUT_OF_MEMORY : PLIMSA_ERR_GENERIC;
}

// Maps a write of `row` to the host code. A failed save is told on the
// console with the file's native path: the value did not reach the file. So
// is one that ran out of memory (a huge value), which is no less a set lost.
// A value refused as not UTF-8 is told by the attribute's name.
t_plimsa_err write_result(t_sonomark* x, const TagFieldInfo& row, TagStatus status) {
  if (status == TagStatus::Ok) return PLIMSA_ERR_NONE;
  if (status == TagStatus::SaveFailed || status == TagStatus::OutOfMemory) {
    sonomark_post_save_failed(x, status);
  } else if (status == TagStatus::InvalidText) {
    object_error(&x->ob, SONOMARK_FORMAT_NOT_UTF8, row.name, x->nativepath);
  }
  return PLIMSA_ERR_GENERIC;
}

// Runs a getter; whatever it throws becomes the host's code for it.
template <class Get>
t_plimsa_err guarded_get(Get get) {
  try {
    return get();
  } catch (const std::bad_alloc&) {
    return PLIMSA_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return PLIMSA_ERR_GENERIC;
  }
}

t_plimsa_err get_text_field(t_sonomark* x, void* attr, long* ac, t_atom** av) {
  const TagFieldInfo* row = field_of_kind(attr, FieldKind::Text);
  if (!sonomark_has_file(x)) return PLIMSA_ERR_GENERIC;
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  std::string text;
  if (row) {
    const TagStatus status = x->handle->getText(row->field, text);
    if (status != TagStatus::Ok) return read_error(status);
  }
  t_symbol* sym = text.empty() ? g_sym_empty : gensym(text.c_str());
  if (!sym) return PLIMSA_ERR_OUT_OF_MEMORY;
  atom_setsym(*av, sym);
  return PLIMSA_ERR_NONE;
}

t_plimsa_err get_number_field(t_sonomark* x, void* attr, long* ac, t_atom** av) {
  if (!sonomark_has_file(x)) return PLIMSA_ERR_GENERIC;
  const TagFieldInfo* row = field_of_kind(attr, FieldKind::Number);
  std::uint32_t value = 0;
  if (row) {
    const TagStatus status = x->handle->getNumber(row->field, value);
    if (status != TagStatus::Ok) return read_error(status);
  }
  // A stored number beyond the host's integers cannot be shown truthfully.
  if (value == 0 || value > static_cast<std::uint32_t>(INT32_MAX)) {
    *ac = 0;
    return PLIMSA_ERR_NONE;
  }
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  atom_setlong(*av, static_cast<t_atom_long>(value));
  return PLIMSA_ERR_NONE;
}

}  // namespace

// Getter of title, artist, album, comment and genre: one symbol with the
// field's UTF-8 text (the empty symbol when absent). PLIMSA_ERR_GENERIC
// with no open file or when the library fails, PLIMSA_ERR_OUT_OF_MEMORY with
// no memory for the answer, which the caller then owns.
t_plimsa_err PLIMSA_CDECL sonomark_attr_gettext(t_sonomark* x, void* attr, long* ac, t_atom** av) {
  return guarded_get([&] { return get_text_field(x, attr, ac, av); });
}

// Setter of the five text attributes: the atoms' texts joined by single
// spaces (a number as the host prints it), as a message box joins them; no
// value clears the field. Saved before returning. PLIMSA_ERR_GENERIC with
// no open file, after "text is not UTF-8" for a symbol that is not (nothing
// is written), and after "error saving file" when the file could not be
// written.
t_plimsa_err PLIMSA_CDECL sonomark_attr_settext(t_sonomark* x, void* attr, long ac, t_atom* av) {
  if (!sonomark_has_file(x)) return PLIMSA_ERR_GENERIC;
  const TagFieldInfo* row = field_of_kind(attr, FieldKind::Text);
  if (!row) return PLIMSA_ERR_GENERIC;
  try {
    const bool some = ac > 0 && av;
    const std::string value = some ? sonomark_atoms_text(ac, av) : std::string();
    return write_result(x, *row, x->handle->setText(row->field, some ? value.c_str() : nullptr));
  } catch (const std::bad_alloc&) {
    return write_result(x, *row, TagStatus::OutOfMemory);
  } catch (...) {
    return write_result(x, *row, TagStatus::OutOfMemory);
  }
}

// Getter of year and track: one integer, or no atom at all when the field
// has no value (it never allocates then). PLIMSA_ERR_GENERIC with no open
// file or when the library fails, PLIMSA_ERR_OUT_OF_MEMORY with no memory for
// the answer.
t_plimsa_err PLIMSA_CDECL sonomark_attr_getnumber(t_sonomark* x, void* attr, long* ac, t_atom** av) {
  return guarded_get([&] { return get_number_field(x, attr, ac, av); });
}

// Setter of year and track: the first atom as an integer (a float
// truncated, a symbol that is a whole number's text read as it; 0, which
// clears, when there is none); saved before returning. PLIMSA_ERR_GENERIC
// with no open file, after "takes a whole number" for any other symbol, for
// a negative number (nothing is written in either), and after "error saving
// file".
t_plimsa_err PLIMSA_CDECL sonomark_attr_setnumber(t_sonomark* x, void* attr, long ac, t_atom* av) {
  if (!sonomark_has_file(x)) return PLIMSA_ERR_GENERIC;
  const TagFieldInfo* row = field_of_kind(attr, FieldKind::Number);
  if (!row) return PLIMSA_ERR_GENERIC;
  t_atom_long value = 0;
  if (ac > 0 && av && !sonomark_atom_integer(av, value)) {
    object_error(&x->ob, SONOMARK_FORMAT_NOT_A_NUMBER, row->name, atom_getsym(av)->s_name, x->nativepath);
    return PLIMSA_ERR_GENERIC;
  }
  try {
    return write_result(x, *row, x->handle->setNumber(row->field, value));
  } catch (...) {
    return write_result(x, *row, TagStatus::OutOfMemory);
  }
}
