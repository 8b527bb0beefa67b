// Attributes: default field access, custom accessors, names and attr-attrs.
#include "classes_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Passes no getter or setter, so the host reads and writes the record's field at `offset` itself.
// Null means that either the creation or the adding to the class was refused.
t_object *add_attr(t_class *c, const char *name, const char *type, long offset) {
  t_object *a = attr_offset_new(name, gensym(type), 0, nullptr, nullptr, offset);
  if (a && class_addattr(c, a) != PLIMSA_ERR_NONE) return nullptr;
  return a;
}

// The answer of a query as one atom; fails the test when there is not one.
t_atom get_one(void *x, t_object *attr) {
  long ac = 0;
  t_atom *av = nullptr;
  t_atom out{};
  EXPECT_EQ(plimsa_host_attr_get(x, attr, &ac, &av), PLIMSA_ERR_NONE);
  EXPECT_EQ(ac, 1);
  if (ac == 1 && av) out = av[0];
  // The atoms belong to the caller once the host has answered, so the first one is copied out
  // before the array is released.
  sysmem_freeptr(av);
  return out;
}

// Called with the host's empty answer, atom_alloc provides room for one atom and sets the count to
// 1; the getter then only fills it in.
t_plimsa_err PLIMSA_CDECL doubled_get(Rec *x, void *, long *ac, t_atom **av) {
  char alloc;
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  return atom_setlong(*av, x->number * 2);
}

// Stores half of what it is given, the inverse of doubled_get for even numbers: 10 is stored as 5
// and read back as 10. An odd number loses its remainder, so 7 would be stored as 3.
t_plimsa_err PLIMSA_CDECL halving_set(Rec *x, void *, long ac, t_atom *av) {
  if (ac != 1) return PLIMSA_ERR_GENERIC;
  x->number = atom_getlong(av) / 2;
  return PLIMSA_ERR_NONE;
}

t_plimsa_err PLIMSA_CDECL failing_get(Rec *, void *, long *ac, t_atom **av) {
  char alloc;
  atom_alloc(ac, av, &alloc);  // allocates, then fails: the host must release it
  return PLIMSA_ERR_GENERIC;
}

class Attributes : public testing::Test {
 protected:
  void SetUp() override {
    // A class name can be registered only once in a namespace, and SetUp runs for each test, so
    // the counter gives every test its own: c_attr_0, then c_attr_1.
    static int serial = 0;
    c = make_class("c_attr_" + std::to_string(serial++));
    ASSERT_NE(c, nullptr);
    // Each type name must match the C type of the field at that offset, because the host works
    // from the name and the offset alone.
    name = add_attr(c, "name", "symbol", offsetof(Rec, name));
    number = add_attr(c, "number", "long", offsetof(Rec, number));
    level = add_attr(c, "level", "float", offsetof(Rec, level));
    ASSERT_TRUE(name && number && level);
    x = static_cast<Rec *>(plimsa_host_new(c, 0, nullptr));
    ASSERT_NE(x, nullptr);
  }
  void TearDown() override { plimsa_host_free(x); }
  t_class *c = nullptr;
  t_object *name = nullptr, *number = nullptr, *level = nullptr;
  Rec *x = nullptr;
};

}  // namespace

TEST_F(Attributes, DefaultAccessReadsAndWritesTheField) {
  t_atom v;
  atom_setsym(&v, gensym("Hello World"));
  ASSERT_EQ(plimsa_host_attr_set(x, name, 1, &v), PLIMSA_ERR_NONE);
  EXPECT_EQ(x->name, gensym("Hello World"));
  EXPECT_EQ(atom_getsym(&(v = get_one(x, name))), gensym("Hello World"));

  atom_setlong(&v, 2001);
  ASSERT_EQ(plimsa_host_attr_set(x, number, 1, &v), PLIMSA_ERR_NONE);
  EXPECT_EQ(x->number, 2001);
  v = get_one(x, number);
  EXPECT_EQ(v.a_type, A_LONG);
  EXPECT_EQ(v.a_w.w_long, 2001);

  atom_setfloat(&v, 7.9);  // a float into a long field is truncated
  ASSERT_EQ(plimsa_host_attr_set(x, number, 1, &v), PLIMSA_ERR_NONE);
  EXPECT_EQ(x->number, 7);

  atom_setlong(&v, 3);  // an integer into a float field is converted
  ASSERT_EQ(plimsa_host_attr_set(x, level, 1, &v), PLIMSA_ERR_NONE);
  EXPECT_EQ(x->level, 3.0);
  v = get_one(x, level);
  EXPECT_EQ(v.a_type, A_FLOAT);
  EXPECT_EQ(v.a_w.w_float, 3.0);
}

TEST_F(Attributes, AnUnsetSymbolFieldReadsAsTheEmptySymbol) {
  // The constructor stored the class name in this field, so it has to be set to null by hand.
  x->name = nullptr;
  t_atom v = get_one(x, name);
  EXPECT_EQ(v.a_type, A_SYM);
  EXPECT_EQ(v.a_w.w_sym, gensym(""));
}

TEST_F(Attributes, DefaultSettersRefuseWrongAtoms) {
  t_atom word, num;
  atom_setsym(&word, gensym("x"));
  atom_setlong(&num, 5);
  // Known values go in first, so the checks at the end can tell that a refused set left the field
  // alone.
  x->number = 11;
  x->name = gensym("kept");
  EXPECT_EQ(plimsa_host_attr_set(x, number, 1, &word), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(plimsa_host_attr_set(x, level, 1, &word), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(plimsa_host_attr_set(x, name, 1, &num), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(plimsa_host_attr_set(x, name, 0, nullptr), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(x->number, 11);
  EXPECT_EQ(x->name, gensym("kept"));
}

TEST_F(Attributes, GetnameAndLookupByName) {
  EXPECT_EQ(object_method(number, gensym("getname")), gensym("number"));
  EXPECT_EQ(class_attr_get(c, gensym("number")), number);
  EXPECT_EQ(class_attr_get(c, gensym("nosuch")), nullptr);
  EXPECT_EQ(object_method(number, gensym("nosuch")), nullptr);
}

TEST_F(Attributes, SetmethodInstallsCustomAccessors) {
  // setmethod answers the attribute itself when it installs an accessor, and null for a slot other
  // than get or set.
  EXPECT_EQ(object_method(number, gensym("setmethod"), gensym("get"), as_method(doubled_get)), number);
  EXPECT_EQ(object_method(number, gensym("setmethod"), gensym("set"), as_method(halving_set)), number);
  EXPECT_EQ(object_method(number, gensym("setmethod"), gensym("other"), as_method(halving_set)), nullptr);
  t_atom v;
  atom_setlong(&v, 10);
  ASSERT_EQ(plimsa_host_attr_set(x, number, 1, &v), PLIMSA_ERR_NONE);
  // The field shows that the custom setter ran: default access would have stored 10. The 10 read
  // next shows the same for the getter, since default access would answer 5.
  EXPECT_EQ(x->number, 5);
  EXPECT_EQ(get_one(x, number).a_w.w_long, 10);
}

TEST_F(Attributes, AFailingGetterAnswersNothing) {
  object_method(level, gensym("setmethod"), gensym("get"), as_method(failing_get));
  // Starts at a count that is not zero, so the test can see the host reset it. failing_get has
  // allocated by then, yet neither its atoms nor its count may reach the caller.
  long ac = 5;
  t_atom *av = nullptr;
  EXPECT_EQ(plimsa_host_attr_get(x, level, &ac, &av), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(ac, 0);
  EXPECT_EQ(av, nullptr);
}

TEST_F(Attributes, AttributeAttributesFromTextAndFormat) {
  // The text is parsed into atoms, and the inner quotes keep the two words together as one symbol
  // without becoming part of it.
  ASSERT_EQ(class_attr_addattr_parse(c, "name", "label", gensym("symbol"), 0, "\"Track title\""), PLIMSA_ERR_NONE);
  ASSERT_EQ(class_attr_addattr_parse(c, "number", "order", gensym("long"), 0, "3"), PLIMSA_ERR_NONE);
  // Each letter of the format takes one argument in order: s the symbol db, l the integer 2, f the
  // floating-point 0.5. The arguments are variadic and so unchecked by the compiler, which means
  // their types must match the letters.
  ASSERT_EQ(class_attr_addattr_format(c, "level", "range", gensym("atom"), 0, "slf", gensym("db"), 2, 0.5),
            PLIMSA_ERR_NONE);
  long ac = 0;
  const t_atom *av = plimsa_host_attr_attr(name, gensym("label"), &ac);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getsym(av), gensym("Track title"));
  av = plimsa_host_attr_attr(number, gensym("order"), &ac);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getlong(av), 3);
  av = plimsa_host_attr_attr(level, gensym("range"), &ac);
  ASSERT_EQ(ac, 3);
  EXPECT_EQ(atom_getsym(av), gensym("db"));
  EXPECT_EQ(atom_getlong(av + 1), 2);
  EXPECT_EQ(atom_getfloat(av + 2), 0.5);

  // The count still holds 3 from the range query, so the 0 below shows that a query with no answer
  // clears it.
  EXPECT_EQ(plimsa_host_attr_attr(name, gensym("style"), &ac), nullptr);
  EXPECT_EQ(ac, 0);
  // Four ways to be refused: an attribute the class does not have, a word where a long is wanted,
  // a quote that is never closed, and a format letter that is not known.
  EXPECT_EQ(class_attr_addattr_parse(c, "nosuch", "label", gensym("symbol"), 0, "x"), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(class_attr_addattr_parse(c, "number", "order", gensym("long"), 0, "first"), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(class_attr_addattr_parse(c, "name", "label", gensym("symbol"), 0, "\"open"), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(class_attr_addattr_format(c, "level", "range", gensym("atom"), 0, "q", 1), PLIMSA_ERR_GENERIC);
}

TEST(AttributeFields, MustLieInsideTheRecord) {
  t_class *c = make_class("c_attr_bounds");
  ASSERT_NE(c, nullptr);
  // The offset is a valid one here, so it is the type name that gets refused; the next line does
  // the reverse, with a known type and a negative offset.
  EXPECT_EQ(attr_offset_new("bad", gensym("char"), 0, nullptr, nullptr, offsetof(Rec, name)), nullptr);
  EXPECT_EQ(attr_offset_new("bad", gensym("long"), 0, nullptr, nullptr, -1), nullptr);
  // attr_offset_new is not told the class, so the record's size can only be checked when the
  // attribute is added to one.
  EXPECT_EQ(add_attr(c, "past", "float", sizeof(Rec) - 4), nullptr) << "the field would end past the record";

  // Offset 0 is allowed for an attribute with custom accessors, but the host
  // never lets its default access touch the header.
  t_object *header = add_attr(c, "header", "long", 0);
  ASSERT_NE(header, nullptr);
  Rec *x = static_cast<Rec *>(plimsa_host_new(c, 0, nullptr));
  ASSERT_NE(x, nullptr);
  long ac = 0;
  t_atom *av = nullptr;
  t_atom v;
  // A write that got through would put zeros at the start of the record, where the header lies;
  // the class pointer is compared afterwards to show that it was not touched.
  atom_setlong(&v, 0);
  EXPECT_EQ(plimsa_host_attr_get(x, header, &ac, &av), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(plimsa_host_attr_set(x, header, 1, &v), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(x->ob.o_class, c);
  plimsa_host_free(x);
}
