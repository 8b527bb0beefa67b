// The line reader: words, quotes, escapes and numbers.
#include "plimsa_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Atoms written as text: "s:word", "l:12", "f:0.5".
std::vector<std::string> describe(long ac, const t_atom *av) {
  std::vector<std::string> out;
  for (long i = 0; i < ac; ++i) {
    switch (av[i].a_type) {
      case A_LONG:
        out.push_back("l:" + std::to_string(av[i].a_w.w_long));
        break;
      case A_FLOAT:
        // std::to_string writes six decimals, so 0.5 appears as "f:0.500000" in the expected
        // lists.
        out.push_back("f:" + std::to_string(av[i].a_w.w_float));
        break;
      case A_SYM:
        out.push_back(std::string("s:") + av[i].a_w.w_sym->s_name);
        break;
      default:
        // No expected list holds "?", so an atom of another type fails the comparison.
        out.push_back("?");
    }
  }
  return out;
}

struct Parsed {
  bool ok;
  std::vector<std::string> atoms;
  std::string why;
};

Parsed parse(const char *text) {
  long ac = -1;
  t_atom *av = nullptr;
  char why[128];
  bool ok = plimsa_host_parse(text, &ac, &av, why, sizeof why) == PLIMSA_ERR_NONE;
  // The buffer `why` starts uninitialised, so it is read only after a failed parse. The atoms are
  // copied into strings here, before the free below takes them away.
  Parsed p{ok, ok ? describe(ac, av) : std::vector<std::string>(), ok ? "" : why};
  sysmem_freeptr(av);
  return p;
}

}  // namespace

// Quotes decide the type: "2001" in quotes stays a symbol, bare 2001 becomes an integer. Blank
// text succeeds with no atoms. An escape that is not complete keeps its backslash, as \x4 does
// with its single hex digit, and a word that only begins like a number, such as 12ab, stays a
// symbol.
TEST(Parse, ReadsWordsQuotesAndNumbers) {
  struct Case {
    const char *text;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"s title Hello", {"s:s", "s:title", "s:Hello"}},
      {"s title \"Hello World\"", {"s:s", "s:title", "s:Hello World"}},
      {"\"\"", {"s:"}},
      {"\"2001\" 2001", {"s:2001", "l:2001"}},
      {"\"say \\\"hi\\\"\"", {"s:say \"hi\""}},
      {"\"a\\\\b\"", {"s:a\\b"}},
      {"\"C:\\dir\\x.mp3\"", {"s:C:\\dir\\x.mp3"}},  // other backslashes stay
      {"C:\\dir\\x.mp3", {"s:C:\\dir\\x.mp3"}},
      // Control bytes inside quotes; bare words keep every backslash.
      {"\"a\\nb\\r\\n\\tc\"", {"s:a\nb\r\n\tc"}},
      {"\"\\x01\\x1F\\x7f\\x41\\xC3\\xA9\"", {"s:\x01\x1F\x7F\x41\xC3\xA9"}},
      {"\"\\x4\" \"\\xg0\" \"\\q\\N\"", {"s:\\x4", "s:\\xg0", "s:\\q\\N"}},
      {"\"\\\\n\" a\\nb", {"s:\\n", "s:a\\nb"}},
      {"-5 +7 0", {"l:-5", "l:7", "l:0"}},
      {"2147483647 -2147483648", {"l:2147483647", "l:-2147483648"}},
      {"0.5 1. .5 -2.25 1e3 2E-2",
       {"f:0.500000", "f:1.000000", "f:0.500000", "f:-2.250000", "f:1000.000000", "f:0.020000"}},
      {"1e . - 1.2.3 0x10 inf nan 12ab", {"s:1e", "s:.", "s:-", "s:1.2.3", "s:0x10", "s:inf", "s:nan", "s:12ab"}},
      {"#not-a-comment-here", {"s:#not-a-comment-here"}},
      {"caf\xC3\xA9", {"s:caf\xC3\xA9"}},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.text);
    EXPECT_TRUE(p.ok) << c.text << ": " << p.why;
    EXPECT_EQ(p.atoms, c.want) << c.text;
  }
}

// Integers stop at the 32-bit limits: 2147483647 is read above, while one more is refused here and
// does not turn into a float. In the second case the last quote is escaped, so nothing closes the
// word.
TEST(Parse, RefusesBadLinesWithAReason) {
  struct Case {
    const char *text;
    const char *why;
  } cases[] = {
      {"s title \"Hello", "unterminated quote"},
      {"\"a\\\"", "unterminated quote"},
      {"2147483648", "integer out of range: 2147483648"},
      {"-2147483649", "integer out of range: -2147483649"},
      {"99999999999999999999999", "integer out of range: 99999999999999999999999"},
      {"1e999", "number out of range: 1e999"},
      {"ab\"cd\"", "quote inside a word: ab"},
      {"\"ab\"cd", "a closing quote must end the word"},
      {"s title \"a\\x00b\"", "a symbol cannot hold \\x00"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.why, c.why) << c.text;
  }
}

// Only the form of the text counts, not its size: 99999999999 passes here, though the reader takes
// no integer beyond 2147483647. A leading blank or a missing digit, as in " 1" and "1e", is enough
// for a no.
TEST(Parse, ReadsAsNumberMatchesTheReader) {
  for (const char *t : {"0", "-12", "+3", "1.5", "1.", ".5", "1e5", "-1E-5", "99999999999"})
    EXPECT_TRUE(plimsa_host_reads_as_number(t)) << t;
  for (const char *t : {"", "-", ".", "e5", "1e", "1.2.3", "inf", "12ab", " 1"})
    EXPECT_FALSE(plimsa_host_reads_as_number(t)) << t;
}
