// The exported entry point: registers the sonomark class with the host and
// interns the symbols the handlers compare against.
#include <array>

#include "sonomark.h"
#include "tag/tag_field.h"

// Builds the host's class record for the box in one chain: messages first, then attributes, then
// drag handlers, and registration once all of them are in place. The first checked step that fails
// stops the load. The tag attributes share four accessors, chosen by a table row's kind, and those
// find their field at run time through sonomark_field_of(). That lookup compares symbol pointers,
// so it depends on g_sym_getname and s_field_syms, which main() fills after registering the class.
t_class* g_class = nullptr;
t_symbol* g_sym_getname = nullptr;
t_symbol* g_sym_read = nullptr;
t_symbol* g_sym_none = nullptr;
t_symbol* g_sym_empty = nullptr;

namespace {

// The field names as interned symbols, in table order: attributes are told
// apart by comparing their name symbol with these.
std::array<t_symbol*, sonomark::kTagFieldCount> s_field_syms{};

// Creates an attribute over `offset`, adds it, then installs its accessors.
// `between` runs after adding and before the accessors (the file attribute's
// inspector settings go there).
bool add_attribute(t_class* c, const char* name, const char* type, long offset, method get, method set,
                   bool (*between)(t_class*) = nullptr) {
  // The offset does not keep values apart: year, track, samplerate, channels and bitrate all pass
  // numberslot. Their accessors, installed below, go to the tag handle and leave the slot alone.
  t_object* attr = attr_offset_new(name, gensym(type), 0, nullptr, nullptr, offset);
  if (!attr || class_addattr(c, attr) != PLIMSA_ERR_NONE) return false;
  if (between && !between(c)) return false;
  // Fetched back by name, so the accessors go on the attribute the class itself holds.
  t_object* added = class_attr_get(c, gensym(name));
  if (!added) return false;
  // The getter takes `long*` and `t_atom**`, the setter `long` and `t_atom*`. The cast to `method`
  // hides this, so the compiler will not notice the two being swapped.
  object_method(added, gensym("setmethod"), gensym("get"), get);
  object_method(added, gensym("setmethod"), gensym("set"), set);
  return true;
}

bool add_file_inspector(t_class* c) {
  // Both calls find the attribute by the name "file", so it must already be in the class;
  // add_attribute() ensures that by running this after class_addattr().
  return class_attr_addattr_parse(c, "file", "style", gensym("symbol"), 0, "file") == PLIMSA_ERR_NONE &&
         class_attr_addattr_format(c, "file", "label", gensym("symbol"), 0, "s", gensym("Media File")) ==
             PLIMSA_ERR_NONE;
}

bool add_picture_messages(t_class* c) {
  // A_GIMME goes with handlers that take a symbol, a count and atoms. The cast removes type
  // checking, so the flag and the handler's parameters must be kept in step by hand.
  return class_addmethod(c, reinterpret_cast<method>(sonomark_pictures), "pictures", A_GIMME, 0) == PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_getpicture), "getpicture", A_GIMME, 0) ==
             PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_setpicture), "setpicture", A_GIMME, 0) ==
             PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_clearpictures), "clearpictures", A_GIMME, 0) ==
             PLIMSA_ERR_NONE;
}

bool add_messages(t_class* c) {
  // "open" shares its handler with "read", and "close" with "dispose", so a change to either
  // handler affects both messages. sonomark_close takes the box alone, hence no argument type;
  // sonomark_assist takes raw pointers and longs rather than atoms, hence A_CANT.
  return class_addmethod(c, reinterpret_cast<method>(sonomark_read), "read", A_GIMME, 0) == PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_read), "open", A_GIMME, 0) == PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_close), "dispose", 0) == PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_close), "close", 0) == PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_assist), "assist", A_CANT, 0) == PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(object_obex_dumpout), "dumpout", A_CANT, 0) == PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_gettag), "gettag", A_GIMME, 0) == PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_settag), "settag", A_GIMME, 0) == PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_tags), "tags", A_GIMME, 0) == PLIMSA_ERR_NONE &&
         add_picture_messages(c);
}

// Read-only: their setter always fails.
bool add_audio_attributes(t_class* c) {
  const auto set = reinterpret_cast<method>(sonomark_attr_setaudio);
  return add_attribute(c, "duration", "float", offsetof(t_sonomark, floatslot),
                       reinterpret_cast<method>(sonomark_attr_getduration), set) &&
         add_attribute(c, "samplerate", "long", offsetof(t_sonomark, numberslot),
                       reinterpret_cast<method>(sonomark_attr_getsamplerate), set) &&
         add_attribute(c, "channels", "long", offsetof(t_sonomark, numberslot),
                       reinterpret_cast<method>(sonomark_attr_getchannels), set) &&
         add_attribute(c, "bitrate", "long", offsetof(t_sonomark, numberslot),
                       reinterpret_cast<method>(sonomark_attr_getbitrate), set);
}

bool add_attributes(t_class* c) {
  // A Number row such as year becomes a "long" attribute over numberslot with the number
  // accessors; a Text row gets "symbol", textslot and the text pair. The accessors check the kind
  // again through field_of_kind().
  for (const sonomark::TagFieldInfo& row : sonomark::tagFields()) {
    const bool text = row.kind == sonomark::FieldKind::Text;
    const bool ok = text ? add_attribute(c, row.name, "symbol", offsetof(t_sonomark, textslot),
                                         reinterpret_cast<method>(sonomark_attr_gettext),
                                         reinterpret_cast<method>(sonomark_attr_settext))
                         : add_attribute(c, row.name, "long", offsetof(t_sonomark, numberslot),
                                         reinterpret_cast<method>(sonomark_attr_getnumber),
                                         reinterpret_cast<method>(sonomark_attr_setnumber));
    if (!ok) return false;
  }
  // These attributes are not in the field table, and sonomark_field_of() gives null for `file`.
  // The offset of `durable` is syncs_off, which holds the opposite value: a fresh box stores 0
  // there while the getter answers 1, so that attribute relies on its own accessors.
  return add_attribute(c, "file", "symbol", offsetof(t_sonomark, filesym),
                       reinterpret_cast<method>(sonomark_attr_getfile), reinterpret_cast<method>(sonomark_attr_setfile),
                       add_file_inspector) &&
         add_attribute(c, "durable", "long", offsetof(t_sonomark, syncs_off),
                       reinterpret_cast<method>(sonomark_attr_getdurable),
                       reinterpret_cast<method>(sonomark_attr_setdurable)) &&
         add_attribute(c, "id3v2version", "long", offsetof(t_sonomark, id3v2version),
                       reinterpret_cast<method>(sonomark_attr_getid3v2version),
                       reinterpret_cast<method>(sonomark_attr_setid3v2version)) &&
         add_attribute(c, "tagtypes", "symbol", offsetof(t_sonomark, textslot),
                       reinterpret_cast<method>(sonomark_attr_gettagtypes),
                       reinterpret_cast<method>(sonomark_attr_settagtypes)) &&
         add_audio_attributes(c);
}

bool add_drag_handlers(t_class* c) {
  // Locked and unlocked drags reach the same handler, so a change to it affects both.
  return class_addmethod(c, reinterpret_cast<method>(sonomark_acceptsdrag), "acceptsdrag_unlocked", A_CANT, 0) ==
             PLIMSA_ERR_NONE &&
         class_addmethod(c, reinterpret_cast<method>(sonomark_acceptsdrag), "acceptsdrag_locked", A_CANT, 0) ==
             PLIMSA_ERR_NONE;
}

// Interns the field names; false when the host is out of memory.
bool intern_fields() {
  // Slot i must hold the name of row i, because sonomark_field_of() uses the matching slot's index
  // to pick the row.
  for (std::size_t i = 0; i < s_field_syms.size(); ++i) {
    s_field_syms[i] = gensym(sonomark::tagFields()[i].name);
    if (!s_field_syms[i]) return false;
  }
  return true;
}

}  // namespace

const sonomark::TagFieldInfo* sonomark_field_of(void* attr) {
  const auto* name = static_cast<t_symbol*>(object_method(attr, g_sym_getname));
  for (std::size_t i = 0; i < s_field_syms.size(); ++i) {
    // Comparing pointers is enough, since gensym() gives one symbol per distinct text. The null
    // test matters because slots start out null: without it, a missing name would match an
    // unfilled slot and return the wrong field.
    if (name && name == s_field_syms[i]) return &sonomark::tagFields()[i];
  }
  return nullptr;
}

// Called once by the host after loading the library, before any box exists.
// Returns PLIMSA_ERR_NONE when the class is registered and its symbols
// interned, PLIMSA_ERR_GENERIC when any step failed: the host then reports
// the plug-in as not loaded. Only the symbols come after registration, so a
// failure before them leaves no class behind.
extern "C" PLIMSA_EXT_EXPORT int PLIMSA_CDECL main(void) {
  // The size tells the host how much to allocate for each box, so a field added to t_sonomark is
  // covered without a change here.
  t_class* c = class_new("sonomark", reinterpret_cast<method>(sonomark_new), reinterpret_cast<method>(sonomark_free),
                         static_cast<long>(sizeof(t_sonomark)), nullptr, A_GIMME, 0);
  // The null test comes first, so no helper is handed a null class.
  if (!c || !add_messages(c) || !add_attributes(c) || !add_drag_handlers(c)) return PLIMSA_ERR_GENERIC;
  if (class_register(gensym("box"), c) != PLIMSA_ERR_NONE) return PLIMSA_ERR_GENERIC;
  // Set only once registration has succeeded, so g_class stays null after any earlier failure.
  g_class = c;
  g_sym_getname = gensym("getname");
  g_sym_read = gensym("read");
  g_sym_none = gensym("<none>");
  g_sym_empty = gensym("");
  // The handlers use these symbols without checking them again. With a null g_sym_empty, for
  // example, get_text_field() would report out of memory for every empty field.
  if (!intern_fields() || !g_sym_getname || !g_sym_read || !g_sym_none || !g_sym_empty) return PLIMSA_ERR_GENERIC;
  return PLIMSA_ERR_NONE;
}
