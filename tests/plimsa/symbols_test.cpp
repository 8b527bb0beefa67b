// Symbols are interned by text; atoms convert as the header promises.
#include "plimsa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

TEST(Symbols, EqualTextsGiveOneSymbol) {
  // Built at run time, so its characters lie at another address than the literal's and the match
  // must come from the text.
  std::string built = std::string("ti") + "tle";
  t_symbol *a = gensym("title");
  EXPECT_EQ(a, gensym(built.c_str()));
  EXPECT_STREQ(a->s_name, "title");
  EXPECT_NE(a, gensym("Title"));
  EXPECT_NE(a->s_name, built.c_str());  // the host keeps its own copy
}

TEST(Symbols, EmptyAndNullAreTheEmptySymbol) {
  EXPECT_EQ(gensym(""), gensym(nullptr));
  EXPECT_STREQ(gensym(nullptr)->s_name, "");
}

// Callers keep symbol pointers and compare them, so neither the symbol nor its text may move when
// thousands more are added. The loop starts at 1, which puts "stable-5000" at index 4999.
TEST(Symbols, StayPutWhileTheTableGrows) {
  t_symbol *first = gensym("stable-0");
  const char *text = first->s_name;
  std::vector<t_symbol *> made;
  for (int i = 1; i < 20000; ++i) made.push_back(gensym(("stable-" + std::to_string(i)).c_str()));
  EXPECT_EQ(first, gensym("stable-0"));
  EXPECT_EQ(text, first->s_name);
  EXPECT_STREQ(first->s_name, "stable-0");
  EXPECT_EQ(made[4999], gensym("stable-5000"));
}

TEST(Symbols, Utf8TextIsKeptAsIs) {
  EXPECT_STREQ(gensym("Caf\xC3\xA9 \xF0\x9F\x98\x80")->s_name, "Caf\xC3\xA9 \xF0\x9F\x98\x80");
}

// With no array, atom_alloc makes one atom and sets `alloc` to 1. Called again with that array and
// a count of 1, it leaves the pointer alone and sets `alloc` to 0, which tells a getter's caller
// whether there is something new to free.
TEST(Atoms, AllocMakesRoomOnlyWhenThereIsNone) {
  long ac = 0;
  t_atom *av = nullptr;
  char alloc = 0;
  ASSERT_EQ(atom_alloc(&ac, &av, &alloc), PLIMSA_ERR_NONE);
  ASSERT_NE(av, nullptr);
  EXPECT_EQ(ac, 1);
  EXPECT_EQ(alloc, 1);
  EXPECT_EQ(atom_gettype(av), A_NOTHING);

  t_atom *kept = av;
  alloc = 0;
  ASSERT_EQ(atom_alloc(&ac, &av, &alloc), PLIMSA_ERR_NONE);
  EXPECT_EQ(av, kept);
  EXPECT_EQ(alloc, 0);
  // Both calls ended with the same block, so it is freed once.
  sysmem_freeptr(av);

  EXPECT_EQ(atom_alloc(nullptr, &av, &alloc), PLIMSA_ERR_GENERIC);
}

// The fraction is cut off, not rounded, so -2.9 gives -2. Values beyond 32 bits stop at the
// nearest limit, infinities included, and NaN gives 0.
TEST(Atoms, GetLongConvertsFloatsTowardZeroAndClamps) {
  struct Case {
    double in;
    t_atom_long want;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {0.0, 0},
      {1e12, INT32_MAX},
      {-1e12, INT32_MIN},
      // Converting these to an integer directly is undefined.
      {std::nan(""), 0},
      {HUGE_VAL, INT32_MAX},
      {-HUGE_VAL, INT32_MIN},
  };
  for (const Case &c : cases) {
    t_atom a;
    atom_setfloat(&a, c.in);
    EXPECT_EQ(atom_getlong(&a), c.want) << c.in;
  }
}

// A symbol reads as zero and a number as the empty symbol, but a long read as a float is
// converted: 7 gives 7.0. A refused null symbol is reported through the return value.
TEST(Atoms, GettersOfTheWrongTypeGiveNeutralValues) {
  t_atom s, n;
  atom_setsym(&s, gensym("word"));
  atom_setlong(&n, 7);
  EXPECT_EQ(atom_getlong(&s), 0);
  EXPECT_EQ(atom_getfloat(&s), 0.0);
  EXPECT_EQ(atom_getsym(&n), gensym(""));
  EXPECT_EQ(atom_getfloat(&n), 7.0);
  EXPECT_EQ(atom_getsym(&s), gensym("word"));
  EXPECT_EQ(atom_gettype(nullptr), A_NOTHING);
  EXPECT_EQ(atom_setsym(&s, nullptr), PLIMSA_ERR_GENERIC);
}
