// Outlets and obex dumpout, console lines, assist text and drags.
#include "classes_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Tests what a box sends and reports through the host: messages from its outlets, error lines,
// assist text and answers to drags. Every test gets a new class with one box, and the callbacks
// store what they receive in s_sent or in a CapturedLines for the test to read. The fixture
// installs the outlet sink for the whole test, while the console sink is in place only as long as
// a CapturedLines lives. Assist and drag handlers are added inside the tests, after the case
// without a handler was checked.
struct Sent {
  void *x;
  long outlet;
  std::string text;
};
std::vector<Sent> s_sent;

void PLIMSA_CDECL on_outlet(void *, void *x, long outlet, t_symbol *s, long ac, const t_atom *av) {
  std::string text = s->s_name;
  // Reads each atom as a symbol, so tests should send only symbols: "title" with the atom "Hello"
  // is stored as "title Hello".
  for (long i = 0; i < ac; ++i) text += " " + std::string(atom_getsym(av + i)->s_name);
  s_sent.push_back(Sent{x, outlet, text});
}

void PLIMSA_CDECL on_line(void *ctx, const char *line) { static_cast<CapturedLines *>(ctx)->lines.push_back(line); }

void PLIMSA_CDECL long_assist(Rec *, void *, long kind, long index, char *text) {
  // Three times the limit, so the text has to be cut however few digits the two numbers take.
  std::string big(3 * PLIMSA_ASSIST_MAX, 'a');
  plimsa_sprintf(text, "%ld %ld %s", kind, index, big.c_str());
}

int s_drag_mode = 0;  // 0 refuses, 1 accepts and names "read", 2 accepts naming nothing

long PLIMSA_CDECL drag_handler(Rec *x, void *drag, void *) {
  if (s_drag_mode == 1) jdrag_object_add(drag, &x->ob, gensym("read"));
  return s_drag_mode;
}

class Objects : public testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    // The static counter gives each test a class name not yet used in this process: c_obj_0, then
    // c_obj_1.
    c = make_class("c_obj_" + std::to_string(serial++));
    ASSERT_NE(c, nullptr);
    x = static_cast<Rec *>(plimsa_host_new(c, 0, nullptr));
    ASSERT_NE(x, nullptr);
    s_sent.clear();
    plimsa_host_set_outlet_sink(on_outlet, nullptr);
  }
  void TearDown() override {
    plimsa_host_set_outlet_sink(nullptr, nullptr);
    plimsa_host_free(x);
  }
  t_class *c = nullptr;
  Rec *x = nullptr;
};

}  // namespace

// The host keeps this object's address as the context for on_line, so it must stay in place until
// the destructor removes the sink.
CapturedLines::CapturedLines() { plimsa_host_set_console(on_line, this); }
CapturedLines::~CapturedLines() { plimsa_host_set_console(nullptr, nullptr); }

TEST_F(Objects, DumpoutGoesOutOfTheStoredOutlet) {
  void *second = outlet_new(x, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(plimsa_host_obex_lookup(x, gensym("dumpout")), x->out);
  t_atom a;
  atom_setsym(&a, gensym("Hello"));
  object_obex_dumpout(x, gensym("title"), 1, &a);
  ASSERT_EQ(s_sent.size(), 1u);
  EXPECT_EQ(s_sent[0].x, x);
  // Outlets count from 0 in the order they were made: the box's own is 0, second is 1.
  EXPECT_EQ(s_sent[0].outlet, 0);
  EXPECT_EQ(s_sent[0].text, "title Hello");

  // Storing under a name already in use replaces the entry, so the next dumpout leaves by second.
  ASSERT_EQ(object_obex_store(x, gensym("dumpout"), static_cast<t_object *>(second)), PLIMSA_ERR_NONE);
  object_obex_dumpout(x, gensym("year"), 0, nullptr);
  ASSERT_EQ(s_sent.size(), 2u);
  EXPECT_EQ(s_sent[1].outlet, 1);
  EXPECT_EQ(s_sent[1].text, "year");
}

TEST_F(Objects, DumpoutWithoutAnOutletSendsNothing) {
  ASSERT_EQ(object_obex_store(x, gensym("dumpout"), nullptr), PLIMSA_ERR_NONE);
  object_obex_dumpout(x, gensym("title"), 0, nullptr);
  EXPECT_TRUE(s_sent.empty());
  EXPECT_EQ(object_obex_store(nullptr, gensym("dumpout"), nullptr), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(outlet_new(nullptr, nullptr), nullptr);
}

TEST_F(Objects, ErrorsAreOneLineNamedByTheClass) {
  CapturedLines captured;
  std::string cls = plimsa_host_class_name(c)->s_name;
  object_error(&x->ob, "file not found: %s", "nope.mp3");
  // The newline must turn into a space, or one error would span two console lines.
  object_error(&x->ob, "two\nlines");
  const char *hostile = "%s%s%n";
  object_error(&x->ob, "%s", hostile);  // outside text is data, never a format
  object_error(&x->ob, "%s", std::string(5000, 'z').c_str());
  ASSERT_EQ(captured.lines.size(), 4u);
  EXPECT_EQ(captured.lines[0], cls + ": file not found: nope.mp3");
  EXPECT_EQ(captured.lines[1], cls + ": two lines");
  EXPECT_EQ(captured.lines[2], cls + ": %s%s%n");
  // The length is the class name plus the three characters of ": z".
  EXPECT_EQ(captured.lines[3].compare(0, cls.size() + 3, cls + ": z"), 0);
  EXPECT_LT(captured.lines[3].size(), 5000u) << "bounded";
}

TEST_F(Objects, AssistTextIsBoundedAndTerminated) {
  char text[PLIMSA_ASSIST_MAX];
  EXPECT_EQ(plimsa_host_assist(x, ASSIST_INLET, 0, text), PLIMSA_ERR_GENERIC) << "no assist yet";
  class_addmethod(c, as_method(long_assist), "assist", A_CANT, 0);
  ASSERT_EQ(plimsa_host_assist(x, ASSIST_OUTLET, 3, text), PLIMSA_ERR_NONE);
  // A cut text fills the buffer except for the last byte, which holds the terminator.
  EXPECT_EQ(std::strlen(text), static_cast<size_t>(PLIMSA_ASSIST_MAX - 1));
  EXPECT_EQ(std::string(text, 5), "2 3 a");
  // 7 is neither inlet nor outlet, so it is refused although the class has an assist method by
  // now.
  EXPECT_EQ(plimsa_host_assist(x, 7, 0, text), PLIMSA_ERR_GENERIC);

  char small[PLIMSA_ASSIST_MAX];
  EXPECT_EQ(plimsa_sprintf(small, "%s %d", "in", 1), 4);
  EXPECT_STREQ(small, "in 1");
}

TEST_F(Objects, DragsNeedAHandlerThatAcceptsAndNamesAMessage) {
  t_symbol *msg = nullptr;
  EXPECT_EQ(plimsa_host_drag(x, 0, &msg), PLIMSA_ERR_GENERIC) << "no handler";
  class_addmethod(c, as_method(drag_handler), "acceptsdrag_unlocked", A_CANT, 0);
  struct Case {
    int mode;
    int locked;
    bool accepted;
  } cases[] = {{1, 0, true}, {0, 0, false}, {2, 0, false}, {1, 1, false}};
  // The last case would accept by its mode, but the drag is locked and only the unlocked handler
  // was added.
  for (const Case &k : cases) {
    s_drag_mode = k.mode;
    msg = nullptr;
    EXPECT_EQ(plimsa_host_drag(x, k.locked, &msg) == PLIMSA_ERR_NONE, k.accepted) << k.mode << k.locked;
    EXPECT_EQ(msg, k.accepted ? gensym("read") : nullptr);
  }
}
