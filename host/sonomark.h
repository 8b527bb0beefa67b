// The sonomark object: its instance record, the functions it hands to the
// host, and the load-time state they share. Only `main` is exported.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "plimsa.h"

namespace sonomark {
class TagHandle;
struct TagFieldInfo;
}  // namespace sonomark

// Size of every path buffer, terminator included: the host's own limit.
constexpr std::size_t kPathBufferSize = PLIMSA_MAX_PATH_CHARS;

// One box. The host allocates it as raw zeroed memory, so no constructor
// runs: it holds only pointers, integers and fixed arrays.
struct t_sonomark {
  t_object ob;                       // host header; must come first
  sonomark::TagHandle* handle;       // made on first open, deleted in sonomark_free
  t_symbol* textslot;                // storage the text attributes are declared over; unused
  t_atom_long numberslot;            // storage year and track are declared over; unused
  t_symbol* filesym;                 // host-style name of the last file opened, or null
  char nativepath[kPathBufferSize];  // native path of the last file opened
  t_atom_long syncs_off;             // the `durable` attribute, inverted: zeroed memory means durable
  t_atom_float floatslot;            // storage duration is declared over; unused
};
static_assert(std::is_standard_layout_v<t_sonomark>, "attribute offsets need a plain record");
static_assert(offsetof(t_sonomark, ob) == 0, "the host header must come first");

// The box's console lines, as printf formats taking the file's name (the
// attribute's name for NOT_UTF8: the value's bytes are not text). Macros, so
// the compiler checks each use against its arguments.
#define SONOMARK_FORMAT_NOT_FOUND "file not found: %s"
#define SONOMARK_FORMAT_OPEN_FAILED "error opening file: %s"
#define SONOMARK_FORMAT_OPEN_NO_MEMORY "out of memory opening file: %s"
#define SONOMARK_FORMAT_SAVE_FAILED "error saving file: %s"
#define SONOMARK_FORMAT_NOT_UTF8 "text is not UTF-8, nothing written: %s"
// Taking the key (KEY_REFUSED) or the message's name (NO_KEY).
#define SONOMARK_FORMAT_KEY_REFUSED "this file's tags cannot hold %s"
#define SONOMARK_FORMAT_NO_KEY "%s needs a key"
// The picture messages. Taking the image's or the target's name as typed
// (so a line reads the same on every platform), the index (NO_PICTURE), the
// type and the description (PICTURE_REFUSED), the type as typed
// (BAD_PICTURE_TYPE), the message's form (USAGE).
#define SONOMARK_FORMAT_IMAGE_NOT_FOUND "image file not found: %s"
#define SONOMARK_FORMAT_IMAGE_UNREADABLE "cannot read image file: %s"
#define SONOMARK_FORMAT_NOT_AN_IMAGE "not a JPEG, PNG, GIF, BMP or WebP image, nothing written: %s"
#define SONOMARK_FORMAT_PICTURE_TOO_LARGE "image too large for this file's tags, nothing written: %s"
#define SONOMARK_FORMAT_PICTURE_REFUSED \
  "this file's tags cannot hold a picture of type %ld described \"%s\", nothing written"
#define SONOMARK_FORMAT_BAD_PICTURE_TYPE "picture type must be 0 to 20 or a type's name: %s"
#define SONOMARK_FORMAT_NO_PICTURE "no picture %ld in this file"
#define SONOMARK_FORMAT_PICTURE_NOT_WRITTEN "cannot write picture to %s"
#define SONOMARK_FORMAT_PICTURE_TO_FOLDER "cannot write picture to a folder: %s"
#define SONOMARK_FORMAT_PICTURE_OVER_AUDIO "cannot write picture over the audio file itself: %s"
#define SONOMARK_FORMAT_USAGE "usage: %s"

// Load-time state (sonomark_main.cpp), written only by main().
extern t_class* g_class;
extern t_symbol* g_sym_getname;
extern t_symbol* g_sym_read;
extern t_symbol* g_sym_none;
extern t_symbol* g_sym_empty;

// The field an attribute serves, found by its name symbol; null for `file`
// and anything else (sonomark_main.cpp, beside the symbols it compares).
const sonomark::TagFieldInfo* sonomark_field_of(void* attr);

// The atom's text: a symbol's bytes, a number's decimal text
// (sonomark_atoms.cpp).
std::string sonomark_atom_text(const t_atom* a);

// True while the box holds an open file (sonomark_open.cpp).
bool sonomark_has_file(const t_sonomark* x);

// Lifecycle (sonomark_object.cpp).
void* PLIMSA_CDECL sonomark_new(t_symbol* s, long ac, t_atom* av);
void PLIMSA_CDECL sonomark_free(t_sonomark* x);
void PLIMSA_CDECL sonomark_assist(t_sonomark* x, void* box, long kind, long index, char* text);
long PLIMSA_CDECL sonomark_acceptsdrag(t_sonomark* x, void* drag, void* view);

// File opening (sonomark_open.cpp).
void PLIMSA_CDECL sonomark_read(t_sonomark* x, t_symbol* s, long ac, t_atom* av);
void PLIMSA_CDECL sonomark_close(t_sonomark* x);
t_plimsa_err PLIMSA_CDECL sonomark_attr_getfile(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_setfile(t_sonomark* x, void* attr, long ac, t_atom* av);

// Every tag key: gettag, settag, tags (sonomark_tags.cpp).
void PLIMSA_CDECL sonomark_gettag(t_sonomark* x, t_symbol* s, long ac, t_atom* av);
void PLIMSA_CDECL sonomark_settag(t_sonomark* x, t_symbol* s, long ac, t_atom* av);
void PLIMSA_CDECL sonomark_tags(t_sonomark* x, t_symbol* s, long ac, t_atom* av);

// Embedded pictures: pictures, getpicture, setpicture, clearpictures
// (sonomark_pictures.cpp).
void PLIMSA_CDECL sonomark_pictures(t_sonomark* x, t_symbol* s, long ac, t_atom* av);
void PLIMSA_CDECL sonomark_getpicture(t_sonomark* x, t_symbol* s, long ac, t_atom* av);
void PLIMSA_CDECL sonomark_setpicture(t_sonomark* x, t_symbol* s, long ac, t_atom* av);
void PLIMSA_CDECL sonomark_clearpictures(t_sonomark* x, t_symbol* s, long ac, t_atom* av);

// Tag attributes (sonomark_attr.cpp).
t_plimsa_err PLIMSA_CDECL sonomark_attr_gettext(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_settext(t_sonomark* x, void* attr, long ac, t_atom* av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_getnumber(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_setnumber(t_sonomark* x, void* attr, long ac, t_atom* av);

// The `durable` attribute (sonomark_durable.cpp).
t_plimsa_err PLIMSA_CDECL sonomark_attr_getdurable(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_setdurable(t_sonomark* x, void* attr, long ac, t_atom* av);

// The read-only audio attributes (sonomark_audio.cpp): duration, samplerate,
// channels, bitrate. One setter for all four, which always fails.
t_plimsa_err PLIMSA_CDECL sonomark_attr_getduration(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_getsamplerate(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_getchannels(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_getbitrate(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_setaudio(t_sonomark* x, void* attr, long ac, t_atom* av);
