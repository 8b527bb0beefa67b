// The sonomark object: its instance record, the functions it hands to the
// host, and the load-time state they share. Only `main` is exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "plimsa.h"

namespace sonomark {
class TagHandle;
struct TagFieldInfo;
enum class SaveFailure : std::uint8_t;
enum class TagStatus;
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
  t_atom_long id3v2version;          // the `id3v2version` attribute: 3, 4, or 0 (zeroed memory) for 4
};
static_assert(std::is_standard_layout_v<t_sonomark>, "attribute offsets need a plain record");
static_assert(offsetof(t_sonomark, ob) == 0, "the host header must come first");

// The box's console lines, as printf formats. Each names the file it is
// about, the open audio file's native path (PATH below) where it is about
// that one. Macros, so the compiler checks each use against its arguments.
#define SONOMARK_FORMAT_NOT_FOUND "file not found: %s"
#define SONOMARK_FORMAT_OPEN_FAILED "error opening file: %s"
#define SONOMARK_FORMAT_OPEN_NO_MEMORY "out of memory opening file: %s"
// PATH, then why (sonomark_failure_text()).
#define SONOMARK_FORMAT_SAVE_FAILED "error saving file: %s: %s"
// What was not UTF-8 (an attribute's name, a key, "the key", "the
// description"), then PATH: the value's bytes are not text.
#define SONOMARK_FORMAT_NOT_UTF8 "text for %s is not UTF-8, nothing written: %s"
// The key, then PATH (KEY_REFUSED); the message's name, then PATH (NO_KEY).
#define SONOMARK_FORMAT_KEY_REFUSED "this file's tags cannot hold %s, nothing written: %s"
#define SONOMARK_FORMAT_NO_KEY "%s needs a key: %s"
// The picture messages. An image or a target is named as typed (so a line
// reads the same on every platform). PICTURE_TOO_LARGE takes PATH and the
// image; PICTURE_REFUSED the type, the description and PATH;
// BAD_PICTURE_TYPE the type as typed and PATH; NO_PICTURE the index and
// PATH; USAGE the message's form and PATH.
#define SONOMARK_FORMAT_IMAGE_NOT_FOUND "image file not found: %s"
#define SONOMARK_FORMAT_IMAGE_UNREADABLE "cannot read image file: %s"
#define SONOMARK_FORMAT_NOT_AN_IMAGE "not a JPEG, PNG, GIF, BMP or WebP image, nothing written: %s"
#define SONOMARK_FORMAT_PICTURE_TOO_LARGE "image too large for this file's tags, nothing written: %s (image %s)"
#define SONOMARK_FORMAT_PICTURE_REFUSED \
  "this file's tags cannot hold a picture of type %ld described \"%s\", nothing written: %s"
#define SONOMARK_FORMAT_BAD_PICTURE_TYPE "picture type must be 0 to 20 or a type's name, not %s: %s"
#define SONOMARK_FORMAT_NO_PICTURE "no picture %ld in %s"
#define SONOMARK_FORMAT_PICTURE_NOT_WRITTEN "cannot write picture to %s"
#define SONOMARK_FORMAT_PICTURE_TO_FOLDER "cannot write picture to a folder: %s"
#define SONOMARK_FORMAT_PICTURE_OVER_AUDIO "cannot write picture over the audio file itself: %s"
#define SONOMARK_FORMAT_USAGE "usage: %s (file %s)"
// A set of a number attribute (year, track) whose symbol is no whole
// number's text: the attribute, the value as typed, the file's path.
#define SONOMARK_FORMAT_NOT_A_NUMBER "%s takes a whole number, not \"%s\", nothing written: %s"
// A set of one of the box's own settings (durable, id3v2version) with a
// value it does not take: the attribute, what it takes, the value as typed;
// and the open file's path where a file is open (_FILE).
#define SONOMARK_FORMAT_BAD_SETTING "%s takes %s, not \"%s\", nothing changed"
#define SONOMARK_FORMAT_BAD_SETTING_FILE "%s takes %s, not \"%s\", nothing changed: %s"

// The reason a failed save's line ends with, in plain words, and the line
// itself for a set that gave `status` (SaveFailed: the handle's
// lastFailure(); OutOfMemory, or anything thrown on the way: out of
// memory) (sonomark_save_failed.cpp).
const char* sonomark_failure_text(sonomark::SaveFailure why);
void sonomark_post_save_failed(t_sonomark* x, sonomark::TagStatus status);

// Load-time state (sonomark_main.cpp), written only by main().
extern t_class* g_class;
extern t_symbol* g_sym_getname;
extern t_symbol* g_sym_read;
extern t_symbol* g_sym_none;
extern t_symbol* g_sym_empty;

// The field an attribute serves, found by its name symbol; null for `file`
// and anything else (sonomark_main.cpp, beside the symbols it compares).
const sonomark::TagFieldInfo* sonomark_field_of(void* attr);

// The atom's text: a symbol's bytes, a number's text as the host prints it
// (a float with the fewest digits that read back the same, "3.0" for a
// whole one) (sonomark_atoms.cpp).
std::string sonomark_atom_text(const t_atom* a);

// The atoms' texts joined by single spaces, as a message box joins them.
std::string sonomark_atoms_text(long ac, const t_atom* av);

// The atom as a whole number into `out`: a long; a float, truncated; a
// symbol that is a whole number's text ("2001", "07", "-3"). False for any
// other symbol ("2001-05-03", "3/12", "on", "") and a number's text past
// the host's integers (sonomark_atoms.cpp).
bool sonomark_atom_integer(const t_atom* a, t_atom_long& out);

// Posts a refused setting of the box (SONOMARK_FORMAT_BAD_SETTING), naming
// the open file when there is one (sonomark_atoms.cpp).
void sonomark_post_bad_setting(t_sonomark* x, const char* attr, const char* takes, const t_atom* value);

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

// The file's form (sonomark_form.cpp): `tagtypes`, read-only (its setter
// always fails), and `id3v2version`, the box's version for a new ID3v2 tag.
t_plimsa_err PLIMSA_CDECL sonomark_attr_gettagtypes(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_settagtypes(t_sonomark* x, void* attr, long ac, t_atom* av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_getid3v2version(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_setid3v2version(t_sonomark* x, void* attr, long ac, t_atom* av);

// The read-only audio attributes (sonomark_audio.cpp): duration, samplerate,
// channels, bitrate. One setter for all four, which always fails.
t_plimsa_err PLIMSA_CDECL sonomark_attr_getduration(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_getsamplerate(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_getchannels(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_getbitrate(t_sonomark* x, void* attr, long* ac, t_atom** av);
t_plimsa_err PLIMSA_CDECL sonomark_attr_setaudio(t_sonomark* x, void* attr, long ac, t_atom* av);
