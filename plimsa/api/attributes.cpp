// Attributes over instance fields, their accessors and attribute-attributes.
#include "internal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using plimsa::Attribute;

// Types are interned symbols, compared by address. Size 0 means an unsupported type, which
// attr_offset_new refuses, so later code can treat whatever is neither symbol nor long as float.
size_t field_size(t_symbol *type) {
  if (type == plimsa::sym_symbol()) return sizeof(t_symbol *);
  if (type == plimsa::sym_long()) return sizeof(t_atom_long);
  if (type == plimsa::sym_float()) return sizeof(t_atom_float);
  return 0;
}

// Tells an attribute from other objects by its class pointer, so `a` must be null or point at a
// readable t_object. The cast back relies on `ob` lying at the very start of Attribute.
Attribute *as_attr(void *a) {
  auto *ob = static_cast<t_object *>(a);
  if (!ob || ob->o_class != plimsa::builtin_class(plimsa::ObjectKind::Attribute)) return nullptr;
  return reinterpret_cast<Attribute *>(ob);
}

// Names are compared by address, so `name` must be an interned symbol; equal text at another
// address is not found.
Attribute *find_attr(t_class *c, t_symbol *name) {
  if (!c || c->kind != plimsa::ObjectKind::Instance) return nullptr;
  for (auto &a : c->attrs)
    if (a->name == name) return a.get();
  return nullptr;
}

// The field of a default accessor, or null when it would touch the header or
// lie past the record.
char *field_of(void *x, const Attribute *a) {
  t_class *c = plimsa_host_class_of(x);
  size_t size = field_size(a->type);
  // The signed comparison comes first, so a negative offset is refused before the cast to size_t
  // could make it huge. For an 8-byte field in a 40-byte record, offset 32 passes (32 + 8 = 40)
  // and 33 does not.
  if (!c || a->offset < static_cast<long>(sizeof(t_object)) ||
      static_cast<size_t>(a->offset) + size > static_cast<size_t>(c->size))
    return nullptr;
  return static_cast<char *>(x) + a->offset;
}

t_plimsa_err default_get(void *x, const Attribute *a, long *ac, t_atom **av) {
  char *field = field_of(x, a);
  if (!field) return PLIMSA_ERR_GENERIC;
  char alloc = 0;
  // Through plimsa_host_attr_get, *ac and *av arrive cleared, so this allocates one atom that the
  // caller then releases. `alloc` is only there to be filled in.
  t_plimsa_err rc = atom_alloc(ac, av, &alloc);
  if (rc != PLIMSA_ERR_NONE) return rc;
  if (a->type == plimsa::sym_symbol()) {
    t_symbol *s;
    // Fields are copied by bytes here and in default_set, so an offset that is not aligned for its
    // type still works.
    std::memcpy(&s, field, sizeof s);
    // A field never set may hold a null symbol, which atom_setsym would refuse; it reads as the
    // empty symbol instead.
    return atom_setsym(*av, s ? s : plimsa::intern(""));
  }
  if (a->type == plimsa::sym_long()) {
    t_atom_long v;
    std::memcpy(&v, field, sizeof v);
    return atom_setlong(*av, v);
  }
  t_atom_float f;
  std::memcpy(&f, field, sizeof f);
  return atom_setfloat(*av, f);
}

t_plimsa_err default_set(void *x, const Attribute *a, long ac, const t_atom *av) {
  char *field = field_of(x, a);
  // Only the first atom is stored and further ones are ignored; an empty list is an error and
  // leaves the field as it was.
  if (!field || ac < 1 || !av) return PLIMSA_ERR_GENERIC;
  if (a->type == plimsa::sym_symbol()) {
    if (av->a_type != A_SYM) return PLIMSA_ERR_GENERIC;
    t_symbol *s = av->a_w.w_sym;
    std::memcpy(field, &s, sizeof s);
    return PLIMSA_ERR_NONE;
  }
  if (av->a_type != A_LONG && av->a_type != A_FLOAT) return PLIMSA_ERR_GENERIC;
  if (a->type == plimsa::sym_long()) {
    // A float sent to a long field is truncated and clamped by atom_getlong: 2.9 is stored as 2.
    t_atom_long v = atom_getlong(av);
    std::memcpy(field, &v, sizeof v);
  } else {
    t_atom_float f = atom_getfloat(av);
    std::memcpy(field, &f, sizeof f);
  }
  return PLIMSA_ERR_NONE;
}

// Adds or replaces one named list on an attribute the class already has, so class_addattr must
// come first. The push may throw when memory runs out; both callers run this inside guarded, which
// turns that into an error code.
t_plimsa_err store_attrattr(t_class *c, const char *attrname, const char *attrname2, std::vector<t_atom> atoms) {
  Attribute *a = attrname ? find_attr(c, plimsa::intern(attrname)) : nullptr;
  if (!a || !attrname2 || !*attrname2) return PLIMSA_ERR_GENERIC;
  t_symbol *key = plimsa::intern(attrname2);
  for (auto &entry : a->attrattrs) {
    if (entry.first == key) {
      // Replacing the list frees the old atoms, so a pointer got earlier from
      // plimsa_host_attr_attr for this key no longer holds.
      entry.second = std::move(atoms);
      return PLIMSA_ERR_NONE;
    }
  }
  a->attrattrs.emplace_back(key, std::move(atoms));
  return PLIMSA_ERR_NONE;
}

// Attributes not (yet) added to a class: the host keeps them, since a
// plug-in has no way to free one.
std::vector<std::unique_ptr<Attribute>> &unowned_attributes() {
  // Allocated once and never deleted, so attributes kept here stay valid even while static objects
  // are being destroyed at exit.
  static auto *v = new std::vector<std::unique_ptr<Attribute>>;
  return *v;
}

}  // namespace

extern "C" PLIMSA_API t_object *PLIMSA_CDECL attr_offset_new(const char *name, t_symbol *type, long flags, method get,
                                                             method set, long offset) {
  return plimsa::guarded<t_object *>(nullptr, [&]() -> t_object * {
    // The record size is not known yet, so the upper bound waits for class_addattr. An offset
    // inside the object header is accepted by both and refused only by field_of, when a default
    // accessor uses it.
    if (!name || !*name || field_size(type) == 0 || offset < 0) return nullptr;
    auto made = std::make_unique<Attribute>();
    Attribute *a = made.get();
    a->ob.o_class = plimsa::builtin_class(plimsa::ObjectKind::Attribute);
    a->ob.o_host = nullptr;
    a->name = plimsa::intern(name);
    a->type = type;
    a->flags = flags;
    a->get = get;
    a->set = set;
    a->offset = offset;
    // The list takes ownership before the address is handed out. Moving the unique_ptr later does
    // not move the Attribute, so the plug-in's pointer stays good when a class takes it over.
    unowned_attributes().push_back(std::move(made));
    return &a->ob;
  });
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL class_addattr(t_class *c, t_object *attr) {
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_OUT_OF_MEMORY, [&]() -> t_plimsa_err {
    Attribute *a = as_attr(attr);
    // An attribute belongs to one class at a time: `owned` refuses a second add, even to the same
    // class.
    if (!c || c->kind != plimsa::ObjectKind::Instance || !a || a->owned ||
        static_cast<size_t>(a->offset) + field_size(a->type) > static_cast<size_t>(c->size))
      return PLIMSA_ERR_GENERIC;
    auto &pending = unowned_attributes();
    auto it = pending.begin();
    while (it != pending.end() && it->get() != a) ++it;
    if (it == pending.end()) return PLIMSA_ERR_GENERIC;
    c->attrs.reserve(c->attrs.size() + 1);  // nothing can fail once it moves
    std::unique_ptr<Attribute> owned = std::move(*it);
    // The slot was emptied by the move above. Erasing it also leaves spare capacity in `pending`,
    // so the push_back in the replacement branch below needs no allocation and cannot fail
    // halfway.
    pending.erase(it);
    a->owned = true;
    for (auto &old : c->attrs) {
      if (old->name == a->name) {
        // A later attribute of the same name replaces it; the old one stays
        // valid, as the plug-in may still hold it.
        old->owned = false;
        // Back in the pending list with `owned` cleared, the replaced attribute can be added to a
        // class again.
        pending.push_back(std::move(old));
        // The new attribute takes the old one's slot, so the order of the class's attributes does
        // not change.
        old = std::move(owned);
        return PLIMSA_ERR_NONE;
      }
    }
    c->attrs.push_back(std::move(owned));
    return PLIMSA_ERR_NONE;
  });
}

extern "C" PLIMSA_API t_object *PLIMSA_CDECL class_attr_get(t_class *c, t_symbol *attrname) {
  Attribute *a = find_attr(c, attrname);
  return a ? &a->ob : nullptr;
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL class_attr_addattr_parse(t_class *c, const char *attrname,
                                                                         const char *attrname2, t_symbol *type,
                                                                         long flags, const char *text) {
  (void)flags;
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_OUT_OF_MEMORY, [&]() -> t_plimsa_err {
    std::vector<t_atom> atoms;
    std::string why;
    // Everything is parsed and converted before store_attrattr runs, so a refused text leaves an
    // earlier value in place.
    if (!text || !plimsa::parse_atoms(text, atoms, why)) return PLIMSA_ERR_GENERIC;
    // Numeric attribute-attributes take numbers only, converted to the type.
    bool as_long = type == plimsa::sym_long();
    if (as_long || type == plimsa::sym_float()) {
      for (t_atom &at : atoms) {
        if (at.a_type != A_LONG && at.a_type != A_FLOAT) return PLIMSA_ERR_GENERIC;
        if (as_long)
          atom_setlong(&at, atom_getlong(&at));
        else
          atom_setfloat(&at, atom_getfloat(&at));
      }
    }
    return store_attrattr(c, attrname, attrname2, std::move(atoms));
  });
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL class_attr_addattr_format(t_class *c, const char *attrname,
                                                                          const char *attrname2, t_symbol *type,
                                                                          long flags, const char *fmt, ...) {
  (void)type;
  (void)flags;
  va_list ap;
  va_start(ap, fmt);
  // The va_list is started and ended outside the guarded lambda, so va_end is reached after every
  // early return in it and after an exception that guarded catches.
  t_plimsa_err rc = plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_OUT_OF_MEMORY, [&]() -> t_plimsa_err {
    if (!fmt) return PLIMSA_ERR_GENERIC;
    std::vector<t_atom> atoms;
    for (const char *f = fmt; *f; ++f) {
      t_atom at{};
      switch (*f) {
        case 's': {
          // Each letter fixes the type read from the argument list, so the caller must pass
          // exactly that type: a plain int for 'l' is undefined where t_atom_long is wider.
          t_symbol *s = va_arg(ap, t_symbol *);
          if (!s) return PLIMSA_ERR_GENERIC;
          atom_setsym(&at, s);
          break;
        }
        case 'l':
          atom_setlong(&at, va_arg(ap, t_atom_long));
          break;
        case 'f':
          // A float passed through `...` arrives promoted to double, so double is the type to read
          // whatever t_atom_float is.
          atom_setfloat(&at, va_arg(ap, double));
          break;
        default:
          return PLIMSA_ERR_GENERIC;  // the rest of the arguments cannot be read safely
      }
      atoms.push_back(at);
    }
    return store_attrattr(c, attrname, attrname2, std::move(atoms));
  });
  va_end(ap);
  return rc;
}

namespace plimsa {

// object_method on an attribute.
void *attribute_method(void *x, t_symbol *s, va_list ap) {
  Attribute *a = as_attr(x);
  if (!a || !s) return nullptr;
  if (s == plimsa::intern("getname")) return a->name;
  if (s == plimsa::intern("setmethod")) {
    // The arguments are read in the order the caller passes them: which accessor, then the
    // function. A null function brings back the default accessor, since the get and set paths test
    // for null.
    t_symbol *which = va_arg(ap, t_symbol *);
    method fn = va_arg(ap, method);
    if (which == plimsa::intern("get"))
      a->get = fn;
    else if (which == plimsa::intern("set"))
      a->set = fn;
    else
      return nullptr;
    return a;
  }
  return nullptr;
}

}  // namespace plimsa

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_attr_get(void *x, t_object *attr, long *ac, t_atom **av) {
  // Whatever *av pointed to is dropped without being freed, so callers pass no array of their own.
  // On success they release the returned atoms with sysmem_freeptr.
  if (!ac || !av) return PLIMSA_ERR_GENERIC;
  *ac = 0;
  *av = nullptr;
  Attribute *a = as_attr(attr);
  if (!a || !plimsa_host_class_of(x)) return PLIMSA_ERR_GENERIC;
  // Starts as an error, so a getter that does not run to its end counts as failed.
  t_plimsa_err rc = PLIMSA_ERR_GENERIC;
  if (!a->get)
    rc = default_get(x, a, ac, av);
  else
    plimsa::call_plugin({plimsa_host_class_of(x), "getter", a->name},
                        [&] { rc = plimsa::as_fn<plimsa_attr_get_fn>(a->get)(x, attr, ac, av); });
  // A getter's success is not enough: a negative count, or atoms promised with a null array, also
  // fail. The array is freed here on failure, so a getter must allocate it with atom_alloc or
  // sysmem_newptr and must not free it itself.
  if (rc != PLIMSA_ERR_NONE || *ac < 0 || (*ac > 0 && !*av)) {
    sysmem_freeptr(*av);
    *ac = 0;
    *av = nullptr;
    return rc != PLIMSA_ERR_NONE ? rc : PLIMSA_ERR_GENERIC;
  }
  return PLIMSA_ERR_NONE;
}

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_attr_set(void *x, t_object *attr, long ac, t_atom *av) {
  Attribute *a = as_attr(attr);
  // An empty list gets through: a custom setter receives it and decides, while default_set refuses
  // it.
  if (!a || !plimsa_host_class_of(x) || ac < 0 || (ac > 0 && !av)) return PLIMSA_ERR_GENERIC;
  if (!a->set) return default_set(x, a, ac, av);
  t_plimsa_err rc = PLIMSA_ERR_GENERIC;
  plimsa::call_plugin({plimsa_host_class_of(x), "setter", a->name},
                      [&] { rc = plimsa::as_fn<plimsa_attr_set_fn>(a->set)(x, attr, ac, av); });
  return rc;
}

// The atoms returned still belong to the attribute and must not be freed. A missing name and an
// empty list look the same: null with a count of 0.
extern "C" PLIMSA_API const t_atom *PLIMSA_CDECL plimsa_host_attr_attr(t_object *attr, t_symbol *name, long *ac) {
  if (ac) *ac = 0;
  Attribute *a = as_attr(attr);
  if (!a) return nullptr;
  for (auto &entry : a->attrattrs) {
    if (entry.first == name) {
      if (ac) *ac = static_cast<long>(entry.second.size());
      return entry.second.empty() ? nullptr : entry.second.data();
    }
  }
  return nullptr;
}
