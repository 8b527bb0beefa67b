// Console output reads back as the atoms that were printed.
#include "plimsa_host.h"
#include "quote.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using plimsa_console::format_float;
using plimsa_console::format_message;
using plimsa_console::quote_symbol;

// Quotes appear where the bare text would read back differently or break the line. "2001" would
// return as an integer, while "1e" is no number to the reader and stays bare. A newline is printed
// as \n, so a symbol cannot pass its tail off as a second line of output.
TEST(Quote, SymbolsAreBareOnlyWhenTheyReadBackAsThemselves) {
  struct Case {
    const char *in;
    const char *want;
  } cases[] = {
      {"title", "title"},
      {"<none>", "<none>"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", "\"\""},
      {"Hello World", "\"Hello World\""},
      {"tab\there", "\"tab\\there\""},
      {"x\ns: title Forged", "\"x\\ns: title Forged\""},
      {"cr\r\nlf", "\"cr\\r\\nlf\""},
      {"\x01\x1b[2J\x7f", "\"\\x01\\x1b[2J\\x7f\""},
      {"\\n", "\"\\\\n\""},
      {"2001", "\"2001\""},
      {"-1.5e3", "\"-1.5e3\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"1e", "1e"},
  };
  for (const Case &c : cases) EXPECT_EQ(quote_symbol(c.in), c.want) << c.in;
}

// A whole value keeps its ".0": printed as "2", 2.0 would read back as an integer.
TEST(Quote, FloatsAreShortAndStayFloats) {
  struct Case {
    double in;
    const char *want;
  } cases[] = {
      {0.5, "0.5"}, {2.0, "2.0"}, {-3.0, "-3.0"}, {0.1, "0.1"}, {1e300, "1e+300"}, {0.0, "0.0"},
  };
  for (const Case &c : cases) EXPECT_EQ(format_float(c.in), c.want) << c.in;
}

TEST(Quote, MessagesReadBackAsTheSameAtoms) {
  t_atom in[6];
  atom_setsym(&in[0], gensym("Hello World"));
  atom_setsym(&in[1], gensym(""));
  atom_setsym(&in[2], gensym("2001"));
  atom_setlong(&in[3], -7);
  atom_setfloat(&in[4], 0.1 + 0.2);  // needs all 17 digits
  atom_setsym(&in[5], gensym("a\\\"b"));
  std::string text = format_message(gensym("title"), 6, in);

  long ac = 0;
  t_atom *av = nullptr;
  char why[64];
  ASSERT_EQ(plimsa_host_parse(text.c_str(), &ac, &av, why, sizeof why), PLIMSA_ERR_NONE) << text;
  // The selector is read back as an atom too, so six atoms make seven, and av[i + 1] belongs to
  // in[i].
  ASSERT_EQ(ac, 7) << text;
  EXPECT_EQ(av[0].a_w.w_sym, gensym("title"));
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(av[i + 1].a_type, in[i].a_type) << text;
    if (in[i].a_type == A_SYM) {
      // gensym gives one pointer for one name, so equal pointers mean equal text.
      EXPECT_EQ(av[i + 1].a_w.w_sym, in[i].a_w.w_sym) << text;
    }
  }
  EXPECT_EQ(av[4].a_w.w_long, -7);
  // Compared exactly, not nearly: the sum is 0.30000000000000004, and a shorter print would return
  // another double.
  EXPECT_EQ(av[5].a_w.w_float, 0.1 + 0.2);
  sysmem_freeptr(av);
}

// Every byte a symbol can hold, alone and between others, prints on one line
// and reads back as itself.
TEST(Quote, EveryByteReadsBackOnOneLine) {
  // Zero is left out because it ends a C string.
  for (int b = 1; b < 256; ++b) {
    const char byte[] = {static_cast<char>(b), '\0'};
    // The third text puts a backslash between two copies of the byte. For the letter n that is
    // n\n, which must not come back with a newline in it.
    for (std::string text : {std::string(byte), "a" + std::string(byte) + "b", std::string(byte) + "\\" + byte}) {
      std::string printed = quote_symbol(text.c_str());
      EXPECT_EQ(printed.find_first_of("\r\n"), std::string::npos) << b;
      long ac = 0;
      t_atom *av = nullptr;
      char why[64];
      ASSERT_EQ(plimsa_host_parse(printed.c_str(), &ac, &av, why, sizeof why), PLIMSA_ERR_NONE) << printed << why;
      ASSERT_EQ(ac, 1) << printed;
      ASSERT_EQ(av[0].a_type, A_SYM) << printed;
      EXPECT_EQ(std::string(av[0].a_w.w_sym->s_name), text) << b << ": " << printed;
      sysmem_freeptr(av);
    }
  }
}

TEST(Quote, AMessageWithoutAtomsIsItsSelectorAlone) { EXPECT_EQ(format_message(gensym("year"), 0, nullptr), "year"); }
