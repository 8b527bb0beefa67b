// The picture messages: pictures, getpicture, setpicture, clearpictures.
// Answers leave by the dump-out outlet as `picture INDEX MIMETYPE TYPE
// DESCRIPTION BYTES`; sets go through the same save as the attributes. With
// no file open they send and post nothing, as gettag does.
#include <string>
#include <vector>

#include "sonomark.h"
#include "sonomark_paths.h"
#include "tag/fs/file_system.h"
#include "tag/tag_handle.h"
#include "tag/utf8.h"

namespace {

using sonomark::PathString;
using sonomark::PictureInfo;
using sonomark::TagStatus;

bool is_number(const t_atom* a) { return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT; }

// Sends `picture INDEX MIMETYPE TYPE DESCRIPTION BYTES`; nothing when the
// host has no memory for a symbol.
void send_picture(t_sonomark* x, std::size_t index, const PictureInfo& info) {
  t_symbol* selector = gensym("picture");
  t_symbol* mime = gensym(info.mimeType.c_str());
  t_symbol* description = info.description.empty() ? g_sym_empty : gensym(info.description.c_str());
  if (!selector || !mime || !description) return;
  t_atom atoms[5];
  atom_setlong(&atoms[0], static_cast<t_atom_long>(index));
  atom_setsym(&atoms[1], mime);
  atom_setlong(&atoms[2], info.type);
  atom_setsym(&atoms[3], description);
  atom_setlong(&atoms[4], static_cast<t_atom_long>(info.size));
  object_obex_dumpout(x, selector, 5, atoms);
}

void send_pictures(t_sonomark* x) {
  if (!sonomark_has_file(x)) return;
  std::vector<PictureInfo> all;
  if (x->handle->pictures(all) != TagStatus::Ok) return;
  t_symbol* selector = gensym("pictures");
  if (!selector) return;
  t_atom count;
  atom_setlong(&count, static_cast<t_atom_long>(all.size()));
  object_obex_dumpout(x, selector, 1, &count);
  for (std::size_t i = 0; i < all.size(); ++i) send_picture(x, i, all[i]);
}

// The native path of a name to write: an absolute name as it is, a relative
// one in the host's current folder, where the host puts files it writes
// (the system takes a relative path from there). False, after a console
// line, when it cannot be formed.
bool target_path(t_sonomark* x, const char* requested, char* native, PathString& path) {
  if (sonomark_copy_text(native, kPathBufferSize, requested) &&
      path_nameconform(requested, native, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE) == 0 &&
      sonomark_path_of(native, path)) {
    return true;
  }
  object_error(&x->ob, SONOMARK_FORMAT_PICTURE_NOT_WRITTEN, requested);
  return false;
}

// The console line for a getpicture that did not write `name` (as typed).
void post_get_failure(t_sonomark* x, long index, const char* name, TagStatus status) {
  if (status == TagStatus::NoSuchPicture) {
    object_error(&x->ob, SONOMARK_FORMAT_NO_PICTURE, index, x->nativepath);
  } else if (status == TagStatus::TargetIsAudio) {
    object_error(&x->ob, SONOMARK_FORMAT_PICTURE_OVER_AUDIO, name);
  } else if (status == TagStatus::TargetIsFolder) {
    object_error(&x->ob, SONOMARK_FORMAT_PICTURE_TO_FOLDER, name);
  } else {
    object_error(&x->ob, SONOMARK_FORMAT_PICTURE_NOT_WRITTEN, name);
  }
}

void get_picture(t_sonomark* x, long ac, t_atom* av) {
  if (!sonomark_has_file(x)) return;
  if (ac < 2 || !av || !is_number(av) || atom_gettype(av + 1) != A_SYM) {
    object_error(&x->ob, SONOMARK_FORMAT_USAGE, "getpicture INDEX NAME", x->nativepath);
    return;
  }
  const long index = static_cast<long>(atom_getlong(av));
  char native[kPathBufferSize] = {};
  PathString path;
  if (!target_path(x, atom_getsym(av + 1)->s_name, native, path)) return;
  PictureInfo info;
  const TagStatus status =
      index < 0 ? TagStatus::NoSuchPicture : x->handle->savePicture(static_cast<std::size_t>(index), path, info);
  if (status != TagStatus::Ok) return post_get_failure(x, index, atom_getsym(av + 1)->s_name, status);
  send_picture(x, static_cast<std::size_t>(index), info);
}

// Finds an image as `read` finds audio: an absolute name directly, a
// relative one through the search path. False, after a console line, when
// it is not there or its native path cannot be formed.
bool find_image(t_sonomark* x, const char* requested, char* native, PathString& path) {
  char fullname[kPathBufferSize] = {};
  short folder = 0;
  uint32_t type = 0;
  if (!sonomark_locate(requested, native, &folder, &type)) {
    object_error(&x->ob, SONOMARK_FORMAT_IMAGE_NOT_FOUND, requested);
    return false;
  }
  if (!sonomark_native_path(folder, native, fullname) || !sonomark_path_of(native, path)) {
    object_error(&x->ob, SONOMARK_FORMAT_IMAGE_UNREADABLE, requested);
    return false;
  }
  return true;
}

// TYPE and DESCRIPTION from the atoms after NAME: a number is the type; a
// symbol is the type when it is one of the library's names for one (any
// letter case), else the description. The rest join into the description.
// False, after a console line, for a type out of range.
bool type_and_description(t_sonomark* x, long ac, const t_atom* av, int& type, std::string& description) {
  long next = 1;
  if (ac > 1 && is_number(av + 1)) {
    const t_atom_long number = atom_getlong(av + 1);
    if (number < 0 || number > 20 || (atom_gettype(av + 1) == A_FLOAT && atom_getfloat(av + 1) != number)) {
      const std::string text = sonomark_atom_text(av + 1);
      object_error(&x->ob, SONOMARK_FORMAT_BAD_PICTURE_TYPE, text.c_str(), x->nativepath);
      return false;
    }
    type = static_cast<int>(number);
    next = 2;
  } else if (ac > 1) {
    const int named = sonomark::pictureTypeOfName(atom_getsym(av + 1)->s_name);
    if (named >= 0) type = named, next = 2;
  }
  for (long i = next; i < ac; ++i) description += (i > next ? " " : "") + sonomark_atom_text(av + i);
  return true;
}

// The console line for a picture set of `image` (as typed) that did not succeed.
void post_set_failure(t_sonomark* x, const char* image, int type, const std::string& description, TagStatus status) {
  switch (status) {
    case TagStatus::ImageUnreadable:
      return object_error(&x->ob, SONOMARK_FORMAT_IMAGE_UNREADABLE, image);
    case TagStatus::NotAnImage:
      return object_error(&x->ob, SONOMARK_FORMAT_NOT_AN_IMAGE, image);
    case TagStatus::PictureTooLarge:
      return object_error(&x->ob, SONOMARK_FORMAT_PICTURE_TOO_LARGE, x->nativepath, image);
    case TagStatus::InvalidText:
      return object_error(&x->ob, SONOMARK_FORMAT_NOT_UTF8, "the description", x->nativepath);
    case TagStatus::KeyRefused:
      // Valid UTF-8 here: anything else was refused before.
      return object_error(&x->ob, SONOMARK_FORMAT_PICTURE_REFUSED, static_cast<long>(type), description.c_str(),
                          x->nativepath);
    default:
      return sonomark_post_save_failed(x, status);
  }
}

void set_picture(t_sonomark* x, long ac, t_atom* av) {
  if (!sonomark_has_file(x)) return;
  if (ac < 1 || !av || atom_gettype(av) != A_SYM || !atom_getsym(av)->s_name[0]) {
    object_error(&x->ob, SONOMARK_FORMAT_USAGE, "setpicture NAME [TYPE] [DESCRIPTION]", x->nativepath);
    return;
  }
  const char* requested = atom_getsym(av)->s_name;
  int type = 3;
  std::string description;
  if (!type_and_description(x, ac, av, type, description)) return;
  char native[kPathBufferSize] = {};
  PathString path;
  if (!find_image(x, requested, native, path)) return;
  const TagStatus status = x->handle->setPictureFromFile(path, type, description);
  if (status != TagStatus::Ok) post_set_failure(x, requested, type, description, status);
}

void clear_pictures(t_sonomark* x) {
  if (!sonomark_has_file(x)) return;
  const TagStatus status = x->handle->clearPictures();
  if (status != TagStatus::Ok) sonomark_post_save_failed(x, status);
}

}  // namespace

// Handler of `pictures`: sends `pictures N`, then one `picture ...` line per
// picture, INDEX from 0. Arguments are ignored.
void PLIMSA_CDECL sonomark_pictures(t_sonomark* x, t_symbol* s, long ac, t_atom* av) {
  (void)s, (void)ac, (void)av;
  try {
    send_pictures(x);
  } catch (...) {
    // No memory for the answers: what was sent stays sent.
  }
}

// Handler of `getpicture INDEX NAME`: writes the picture's bytes to NAME,
// whole or not at all, and answers with its `picture ...` line. Failures are
// console lines: no such index, NAME a folder, the audio file itself, or not
// writable; nothing is written in any of them.
void PLIMSA_CDECL sonomark_getpicture(t_sonomark* x, t_symbol* s, long ac, t_atom* av) {
  (void)s;
  try {
    get_picture(x, ac, av);
  } catch (...) {
    object_error(&x->ob, SONOMARK_FORMAT_PICTURE_NOT_WRITTEN, "getpicture");
  }
}

// Handler of `setpicture NAME [TYPE] [DESCRIPTION]`: embeds the image file
// NAME (found as `read` finds a file) as a picture of TYPE (default 3, front
// cover) in place of any of that type, and saves. Failures are console
// lines, and nothing is written in any of them.
void PLIMSA_CDECL sonomark_setpicture(t_sonomark* x, t_symbol* s, long ac, t_atom* av) {
  (void)s;
  try {
    set_picture(x, ac, av);
  } catch (...) {
    sonomark_post_save_failed(x, TagStatus::OutOfMemory);
  }
}

// Handler of `clearpictures`: removes every picture and saves; a failed save
// is a console line. Arguments are ignored.
void PLIMSA_CDECL sonomark_clearpictures(t_sonomark* x, t_symbol* s, long ac, t_atom* av) {
  (void)s, (void)ac, (void)av;
  try {
    clear_pictures(x);
  } catch (...) {
    sonomark_post_save_failed(x, TagStatus::OutOfMemory);
  }
}
