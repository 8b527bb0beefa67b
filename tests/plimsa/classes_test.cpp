// Classes: creation, messages, registration, construction and dispatch.
#include "classes_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

t_class *s_class = nullptr;  // the class make_class's constructor builds
// Set by make_class and read by rec_new at each construction, so it applies to the class made
// last.
bool s_with_dumpout = true;
void *s_last_alloc = nullptr;      // the record the constructor allocated
std::vector<std::string> s_freed;  // destructor calls

// The constructor is not told its class and allocates from s_class, so instances must be made
// before make_class is called for another class. After making A and then B, constructing A would
// allocate a record of B.
void *PLIMSA_CDECL rec_new(t_symbol *s, long ac, t_atom *av) {
  Rec *x = static_cast<Rec *>(object_alloc(s_class));
  // Noted before the refusal below, so a test can still ask the host about a record whose
  // constructor returned null.
  s_last_alloc = x;
  if (!x) return nullptr;
  if (ac > 0 && atom_getsym(av) == gensym("refuse")) return nullptr;
  x->name = s;
  if (s_with_dumpout) {
    x->out = outlet_new(x, nullptr);
    // Stored under the name dumpout, the same name under which make_class registers
    // object_obex_dumpout.
    object_obex_store(x, gensym("dumpout"), static_cast<t_object *>(x->out));
  }
  return x;
}

// Records the instance's name, which rec_new set to the class name, so a test can tell both how
// often the destructor ran and for what.
void PLIMSA_CDECL rec_free(Rec *x) { s_freed.push_back(x->name ? x->name->s_name : "?"); }

void PLIMSA_CDECL rec_bang(Rec *x) { x->bangs++; }

// Writes the message as its name followed by the integers, so list with 4 and 5 becomes "list 4
// 5". Records start zeroed, so log is null and nothing is kept until a test sets it.
void PLIMSA_CDECL rec_list(Rec *x, t_symbol *s, long ac, t_atom *av) {
  std::string text = s->s_name;
  for (long i = 0; i < ac; ++i) text += " " + std::to_string(atom_getlong(av + i));
  if (x->log) x->log->push_back(text);
}

// Takes no arguments, to match classes created with an empty type list. It builds nothing, so it
// serves only tests that need no instance.
void *PLIMSA_CDECL plain_new() { return nullptr; }

}  // namespace

t_class *make_class(const std::string &name, bool with_dumpout) {
  // The final 0 ends the variadic type list and must stay, here and in the class_addmethod calls
  // below.
  t_class *c = class_new(name.c_str(), as_method(rec_new), as_method(rec_free), sizeof(Rec), nullptr, A_GIMME, 0);
  if (!c) return nullptr;
  class_addmethod(c, as_method(rec_bang), "bang", 0);
  class_addmethod(c, as_method(rec_list), "list", A_GIMME, 0);
  class_addmethod(c, as_method(object_obex_dumpout), "dumpout", A_CANT, 0);
  if (class_register(gensym("box"), c) != PLIMSA_ERR_NONE) return nullptr;
  // Reached only once the name is registered, so a refused class leaves the constructor on the
  // previous one.
  s_class = c;
  s_with_dumpout = with_dumpout;
  return c;
}

TEST(ClassNew, RefusesWhatItCannotBuild) {
  method ctor = as_method(rec_new);
  long size = sizeof(Rec);
  EXPECT_EQ(class_new(nullptr, ctor, nullptr, size, nullptr, A_GIMME, 0), nullptr);
  EXPECT_EQ(class_new("", ctor, nullptr, size, nullptr, A_GIMME, 0), nullptr);
  EXPECT_EQ(class_new("c_noctor", nullptr, nullptr, size, nullptr, A_GIMME, 0), nullptr);
  // One byte short of the header every record starts with. The plain class below, exactly the size
  // of the header, is accepted.
  EXPECT_EQ(class_new("c_small", ctor, nullptr, sizeof(t_object) - 1, nullptr, A_GIMME, 0), nullptr);
  EXPECT_EQ(class_new("c_typed", ctor, nullptr, size, nullptr, A_LONG, 0), nullptr);
  EXPECT_EQ(class_new("c_cant", ctor, nullptr, size, nullptr, A_CANT, 0), nullptr);
  t_class *plain = class_new("c_plain", as_method(plain_new), nullptr, sizeof(t_object), nullptr, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plimsa_host_class_new_code(plain), 0);
  EXPECT_EQ(plimsa_host_class_name(plain), gensym("c_plain"));
}

TEST(ClassAddMethod, RecordsCodesAndReplacesByName) {
  t_class *c = class_new("c_methods", as_method(rec_new), nullptr, sizeof(Rec), nullptr, A_GIMME, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(class_addmethod(c, as_method(rec_bang), "bang", 0), PLIMSA_ERR_NONE);
  EXPECT_EQ(class_addmethod(c, as_method(rec_list), "list", A_GIMME, 0), PLIMSA_ERR_NONE);
  EXPECT_EQ(class_addmethod(c, as_method(rec_bang), "assist", A_CANT, 0), PLIMSA_ERR_NONE);
  // A typed argument list is refused, and the lookup of "typed" below shows that nothing was
  // recorded for it.
  EXPECT_EQ(class_addmethod(c, as_method(rec_bang), "typed", A_LONG, 0), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(class_addmethod(c, nullptr, "none", 0), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(plimsa_host_message_code(c, gensym("bang")), 0);
  EXPECT_EQ(plimsa_host_message_code(c, gensym("list")), A_GIMME);
  EXPECT_EQ(plimsa_host_message_code(c, gensym("assist")), A_CANT);
  EXPECT_EQ(plimsa_host_message_code(c, gensym("typed")), PLIMSA_HOST_NO_MESSAGE);
  // Adding a name again is no error: the later entry wins, and the code of bang goes from 0 to
  // A_GIMME.
  EXPECT_EQ(class_addmethod(c, as_method(rec_list), "bang", A_GIMME, 0), PLIMSA_ERR_NONE);
  EXPECT_EQ(plimsa_host_message_code(c, gensym("bang")), A_GIMME);
}

TEST(ClassRegister, FindsClassesByNamespaceAndName) {
  t_class *c = class_new("c_reg", as_method(rec_new), nullptr, sizeof(Rec), nullptr, A_GIMME, 0);
  // Two classes may be created with the same name; only registering claims it, so the twin is
  // refused further down and not here.
  t_class *twin = class_new("c_reg", as_method(rec_new), nullptr, sizeof(Rec), nullptr, A_GIMME, 0);
  EXPECT_EQ(plimsa_host_class_find(gensym("box"), gensym("c_reg")), nullptr) << "not before registering";
  ASSERT_EQ(class_register(gensym("box"), c), PLIMSA_ERR_NONE);
  EXPECT_EQ(plimsa_host_class_find(gensym("box"), gensym("c_reg")), c);
  EXPECT_EQ(plimsa_host_class_find(gensym("nobox"), gensym("c_reg")), nullptr);
  EXPECT_EQ(class_register(gensym("box"), twin), PLIMSA_ERR_GENERIC) << "the name is taken";
  EXPECT_EQ(class_register(gensym("box"), c), PLIMSA_ERR_GENERIC) << "already registered";
}

TEST(Instances, AreZeroedAfterTheHeaderAndOwnedByTheHost) {
  t_class *c = make_class("c_inst");
  ASSERT_NE(c, nullptr);
  t_atom arg;
  atom_setlong(&arg, 1);
  auto *x = static_cast<Rec *>(plimsa_host_new(c, 1, &arg));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->ob.o_class, c);
  EXPECT_NE(x->ob.o_host, nullptr);
  EXPECT_EQ(x->name, gensym("c_inst")) << "the constructor gets the class name";
  EXPECT_EQ(x->number, 0);
  EXPECT_EQ(x->level, 0.0);
  EXPECT_EQ(plimsa_host_class_of(x), c);
  // The list is shared by all tests in the process, so it is emptied before the call whose
  // destructor is to be counted.
  s_freed.clear();
  plimsa_host_free(x);
  EXPECT_EQ(s_freed, std::vector<std::string>{"c_inst"});
  // The pointer is used only as a key from here on: the record is gone, so its fields must not be
  // read.
  EXPECT_EQ(plimsa_host_class_of(x), nullptr);
  plimsa_host_free(x);  // an unknown pointer is ignored, the destructor not run twice
  EXPECT_EQ(s_freed.size(), 1u);
}

TEST(Instances, ARefusingConstructorLeavesNothingAlive) {
  t_class *c = make_class("c_refuse");
  ASSERT_NE(c, nullptr);
  t_atom arg;
  atom_setsym(&arg, gensym("refuse"));
  s_freed.clear();
  EXPECT_EQ(plimsa_host_new(c, 1, &arg), nullptr);
  // Shows that the constructor ran and allocated, so the null above came from its refusal and not
  // from a failed allocation.
  ASSERT_NE(s_last_alloc, nullptr);
  EXPECT_EQ(plimsa_host_class_of(s_last_alloc), nullptr) << "the record was released";
  EXPECT_TRUE(s_freed.empty()) << "no destructor for what was never built";
}

TEST(Instances, ArgumentsMustFitTheConstructor) {
  t_class *plain = class_new("c_plain_args", as_method(plain_new), nullptr, sizeof(t_object), nullptr, 0);
  t_atom arg;
  atom_setlong(&arg, 1);
  EXPECT_EQ(plimsa_host_new(plain, 1, &arg), nullptr);
  EXPECT_EQ(plimsa_host_new(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(object_alloc(nullptr), nullptr);
}

TEST(Dispatch, SendsByArgumentCode) {
  t_class *c = make_class("c_send");
  auto *x = static_cast<Rec *>(plimsa_host_new(c, 0, nullptr));
  ASSERT_NE(x, nullptr);
  std::vector<std::string> log;
  // The record only borrows the log, so the instance must not be sent a list once this vector is
  // gone.
  x->log = &log;
  t_atom args[2];
  atom_setlong(&args[0], 4);
  atom_setlong(&args[1], 5);

  EXPECT_EQ(plimsa_host_send(x, gensym("list"), 2, args), PLIMSA_ERR_NONE);
  EXPECT_EQ(plimsa_host_send(x, gensym("bang"), 0, nullptr), PLIMSA_ERR_NONE);
  EXPECT_EQ(plimsa_host_send(x, gensym("bang"), 1, args), PLIMSA_ERR_GENERIC) << "no arguments taken";
  EXPECT_EQ(plimsa_host_send(x, gensym("dumpout"), 0, nullptr), PLIMSA_ERR_GENERIC) << "host-only";
  EXPECT_EQ(plimsa_host_send(x, gensym("nosuch"), 0, nullptr), PLIMSA_ERR_GENERIC);
  // object_method can call a message that takes no arguments and answers the object itself. list
  // is coded A_GIMME and gives null without being called, which is why the log below holds a
  // single entry.
  EXPECT_EQ(object_method(x, gensym("bang")), x);
  EXPECT_EQ(object_method(x, gensym("list")), nullptr);
  EXPECT_EQ(object_method(x, gensym("nosuch")), nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"list 4 5"});
  // One bang came through plimsa_host_send and one through object_method; the bang sent with an
  // argument was refused before it reached the method.
  EXPECT_EQ(x->bangs, 2);
  plimsa_host_free(x);
}
