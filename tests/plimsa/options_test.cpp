// The console's command line.
#include "options.h"

#include <gtest/gtest.h>

using plimsa_console::Options;
using plimsa_console::parse_options;

TEST(Options, AcceptsTheDocumentedForms) {
  Options o;
  std::string why;
  // Both spellings of --path add to one list in command-line order, and the bare last word becomes
  // the script. ASSERT ends the test here because the checks below read what the call filled in.
  ASSERT_TRUE(parse_options({"--path", "a", "--path=b", "--plugins", "p", "run.txt"}, o, why)) << why;
  EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(o.plugins, "p");
  EXPECT_EQ(o.script, "run.txt");

  Options dash;
  // A lone dash counts as a script name, not as an unknown option.
  ASSERT_TRUE(parse_options({"-"}, dash, why));
  EXPECT_EQ(dash.script, "-");

  Options after;
  // After "--" a word is the script even if it begins with dashes.
  ASSERT_TRUE(parse_options({"--", "--odd-name.txt"}, after, why));
  EXPECT_EQ(after.script, "--odd-name.txt");

  Options flags;
  ASSERT_TRUE(parse_options({"--help", "--version"}, flags, why));
  EXPECT_TRUE(flags.help);
  EXPECT_TRUE(flags.version);
  EXPECT_FALSE(flags.stop_on_error);

  Options stop;
  ASSERT_TRUE(parse_options({"--stop-on-error", "run.txt"}, stop, why)) << why;
  EXPECT_TRUE(stop.stop_on_error);
  EXPECT_EQ(stop.script, "run.txt");
}

TEST(Options, RefusesBadUsageWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char *why;
  } cases[] = {
      {{"--bogus"}, "unknown option: --bogus"},
      {{"--path"}, "--path needs a folder"},
      {{"--path="}, "--path needs a folder"},
      {{"--plugins"}, "--plugins needs a folder"},
      {{"a.txt", "b.txt"}, "more than one script: b.txt"},
  };
  // The reason must match to the letter. A fresh `why` on each pass keeps an earlier case's text
  // from passing for this one's.
  for (const Case &c : cases) {
    Options o;
    std::string why;
    EXPECT_FALSE(parse_options(c.args, o, why)) << c.why;
    EXPECT_EQ(why, c.why);
  }
}
