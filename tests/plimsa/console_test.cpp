// The console host end to end: plimsa runs scripts against the echo plug-in.
#include "platform_helpers.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
  std::string out;
  std::string err;
  int code;
};

std::string slurp(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// cmd.exe drops the outermost pair of quotes of a command line that holds
// several quoted words; one more pair keeps them all.
#ifdef _WIN32
std::string shell_line(const std::string &cmd) { return "\"" + cmd + "\""; }
#else
std::string shell_line(const std::string &cmd) { return cmd; }
#endif

class Console : public testing::Test {
protected:
  // Runs plimsa with `args` (already quoted) and `stdin_file` as input.
  Result run_args(const std::string &args, const std::string &stdin_file = "") {
    std::string out = tmp.path() + "/out.txt";
    std::string err = tmp.path() + "/err.txt";
    std::string cmd = "\"" PLIMSA_EXE "\" " + args + " > \"" + out + "\" 2> \"" + err + "\"";
    cmd += " < \"" + (stdin_file.empty() ? tmp.file("empty.txt", "") : stdin_file) + "\"";
    int status = std::system(shell_line(cmd).c_str());
    return Result{slurp(out), slurp(err), exit_code_of(status)};
  }
  // Runs a script with the echo plug-in; @DIR@ and @SCRIPT@ stand for the
  // temporary folder and the script's name.
  Result run_script(const std::string &script) {
    std::string name = tmp.file("script.txt", replace_all(script, "@DIR@", files.path()));
    Result r = run_args("--plugins \"" PLIMSA_TEST_PLUGIN_DIR "\" \"" + name + "\"");
    r.err = replace_all(r.err, name, "@SCRIPT@");
    r.out = replace_all(r.out, native_form(files.path()), "@DIR@");
    return r;
  }
  TempDir tmp;   // scripts and captured output
  TempDir files; // files the scripts look for
};

struct Case {
  const char *what;
  const char *script;
  const char *out;
  const char *err;
  int code;
};

} // namespace

TEST_F(Console, RunsScripts) {
#ifdef _WIN32
  GTEST_SKIP() << "expects POSIX path forms; the Windows forms are checked by the script tests under Wine";
#endif
  files.file("song.mp3");
  files.file("disc 1/track.mp3");
  files.file("other.txt");
  const Case cases[] = {
      {"attributes with default access, quoting on output",
       "new e echo hi\n"
       "e get label\n"
       "e label \"Hello World\"\n"
       "e getlabel\n"
       "e label \"2001\"\n"
       "e get label\n"
       "e label \"\"\n"
       "e get label\n"
       "e gain 2\n"
       "e get gain\n"
       "e gain 0.1\n"
       "e get gain\n",
       "e: label hi\ne: label \"Hello World\"\ne: label \"2001\"\ne: label \"\"\ne: gain 2.0\ne: gain 0.1\n",
       "echo: freed \n", 0},
      {"custom accessors, answers without atoms, accessor errors",
       "# the count is custom\n"
       "\n"
       "new e echo\n"
       "e get count\n"
       "e echo a 1 2.5 \"b c\" \"\"\n"
       "e get count\n"
       "e count x\n"
       "e count -1\n"
       "e get count\n"
       "e label 5\n",
       "e: count\ne: echo a 1 2.5 \"b c\" \"\"\ne: count 1\n",
       "plimsa: e: set count: error -1\nplimsa: e: get count: error -1\nplimsa: e: set label: error -1\n"
       "echo: freed \n",
       1},
      {"object errors alone do not fail the run", "new e echo x\ne bang\nfree e\n", "",
       "echo: bang 0\necho: freed x\n", 0},
      {"host errors name the script line",
       "new e echo\n"
       "e bang 1\n"
       "e dumpout x\n"
       "e nosuch\n"
       "f bang\n"
       "e get nosuch\n"
       "e echo \"open\n"
       "e echo 99999999999\n"
       "new e echo\n"
       "new g nosuch\n"
       "new h echo fail\n"
       "free nobody\n"
       "5 bang\n"
       "new path echo\n"
       "e\n",
       "",
       "plimsa: @SCRIPT@:2: e: bang takes no arguments\n"
       "plimsa: @SCRIPT@:3: e: dumpout is for the host only\n"
       "plimsa: @SCRIPT@:4: e: unknown message: nosuch\n"
       "plimsa: @SCRIPT@:5: unknown object: f\n"
       "plimsa: @SCRIPT@:6: e: unknown attribute: nosuch\n"
       "plimsa: @SCRIPT@:7: unterminated quote\n"
       "plimsa: @SCRIPT@:8: integer out of range: 99999999999\n"
       "plimsa: @SCRIPT@:9: new: e already exists\n"
       "plimsa: @SCRIPT@:10: new: unknown class: nosuch\n"
       "plimsa: @SCRIPT@:11: new: echo could not be created\n"
       "plimsa: @SCRIPT@:12: free: unknown object: nobody\n"
       "plimsa: @SCRIPT@:13: a command starts with a word, not a number\n"
       "plimsa: @SCRIPT@:14: new: path is a command, not a name\n"
       "plimsa: @SCRIPT@:15: e: a message name must follow\n"
       "echo: freed \n",
       1},
      {"instances left at the end are freed newest first", "new a echo one\nnew b echo two\n", "",
       "echo: freed two\necho: freed one\n", 0},
      {"files found on the search path, absolute and nested",
       "path @DIR@\n"
       "new e echo\n"
       "e read song.mp3\n"
       "e read \"disc 1/track.mp3\"\n"
       "e read @DIR@/other.txt\n"
       "e read nope.mp3\n"
       "free e\n",
       "e: read @DIR@/song.mp3\ne: read \"@DIR@/disc 1/track.mp3\"\ne: read @DIR@/other.txt\n",
       "echo: file not found: nope.mp3\necho: freed \n", 0},
      {"dialog answers queue, cancel, and run out",
       "new e echo\n"
       "dialog @DIR@/song.mp3\n"
       "dialog cancel\n"
       "e open\n"
       "e open\n"
       "e open\n"
       "dialog @DIR@/nope.mp3\n",
       "e: open @DIR@/song.mp3\ne: open\ne: open\n",
       "plimsa: @SCRIPT@:7: dialog: no such file: @DIR@/nope.mp3\necho: freed \n", 1},
      {"drops send the accepted message with the file",
       "new e echo\n"
       "drop e @DIR@/song.mp3\n"
       "drop e @DIR@/song.mp3 locked\n"
       "drop e\n",
       "e: read @DIR@/song.mp3\n",
       "plimsa: @SCRIPT@:3: drop: e does not accept @DIR@/song.mp3 when locked\n"
       "plimsa: @SCRIPT@:4: usage: drop NAME FILE [locked]\n"
       "echo: freed \n",
       1},
      {"assistance text", "new e echo\nassist e inlet 0\nassist e outlet 2\nassist e side 0\n",
       "e: assist inlet 0: in 0 of echo\ne: assist outlet 2: out 2 of echo\n",
       "plimsa: @SCRIPT@:4: usage: assist NAME inlet|outlet N\necho: freed \n", 1},
      {"quit stops reading", "new e echo\nquit\ne nosuch\n", "", "echo: freed \n", 0},
  };
  for (const Case &c : cases) {
    Result r = run_script(c.script);
    std::string want_err = replace_all(c.err, "@DIR@", files.path());
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, want_err) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
  }
}

TEST_F(Console, ReadsStandardInput) {
  std::string input = tmp.file("input.txt", "new e echo\r\ne echo hi\r\ne nosuch\n");
  for (const char *args : {"-", ""}) {
    Result r = run_args(std::string("--plugins \"" PLIMSA_TEST_PLUGIN_DIR "\" ") + args, input);
    EXPECT_EQ(r.out, "e: echo hi\n") << args;
    EXPECT_EQ(r.err, "plimsa: stdin:3: e: unknown message: nosuch\necho: freed \n") << args;
    EXPECT_EQ(r.code, 1) << args;
  }
}

// The folder is given by its name with a root but no drive: under Wine that
// is its Unix name (Wine maps "/" to Z:, where the tests run), elsewhere its
// absolute name on the current drive.
TEST_F(Console, SearchFoldersFromTheCommandLine) {
  namespace fs = std::filesystem;
  struct Here {
    fs::path path = fs::current_path() / ("plimsa-path-" + std::to_string(std::chrono::steady_clock::now()
                                                                               .time_since_epoch()
                                                                               .count()));
    ~Here() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } here;
  fs::create_directory(here.path);
  std::ofstream(here.path / "song.mp3") << "x";
  std::string full = here.path.generic_u8string();
  std::string rooted = full.size() > 1 && full[1] == ':' ? full.substr(2) : full;
  std::string shown = native_form(full + "/song.mp3");
  if (shown.find('\\') != std::string::npos)
    shown = "\"" + replace_all(shown, "\\", "\\\\") + "\"";
  std::string script = tmp.file("s.txt", "new e echo\ne read song.mp3\n");
  Result r = run_args("--plugins \"" PLIMSA_TEST_PLUGIN_DIR "\" --path \"" + rooted + "\" \"" + script + "\"");
  EXPECT_EQ(r.out, "e: read " + shown + "\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(Console, BadUsageExitsWithTwo) {
  std::string missing = tmp.path() + "/missing";
  const struct {
    std::string args;
    std::string err;
  } cases[] = {
      {"--bogus", "plimsa: unknown option: --bogus (see plimsa --help)\n"},
      {"a.txt b.txt", "plimsa: more than one script: b.txt (see plimsa --help)\n"},
      {"\"" + missing + "\"", "plimsa: cannot open script: " + missing + "\n"},
      {"--plugins \"" + missing + "\" -", "plimsa: --plugins: cannot read folder: " + missing + "\n"},
      {"--path \"" + missing + "\" -", "plimsa: --path: not a folder: " + missing + "\n"},
  };
  for (const auto &c : cases) {
    Result r = run_args(c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST_F(Console, HelpAndVersion) {
  Result help = run_args("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: plimsa [options] [SCRIPT|-]\n", 0), 0u) << help.out;
  Result version = run_args("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("plimsa ", 0), 0u) << version.out;
}

TEST_F(Console, APlugInThatDoesNotLoadFailsTheRun) {
  std::string plugins = tmp.folder("plugins");
  tmp.file("plugins/bad" + plugin_suffix(), "not a library");
  tmp.file("plugins/readme.txt", "ignored: not a plug-in name");
  Result r = run_args("--plugins \"" + plugins + "\" -");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("plimsa: cannot load plug-in bad.", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

// A plug-in that throws is at fault, and the host says so on its own line.
// Natively the throw is caught where the host called the plug-in, the call
// fails and the session goes on. On Windows each DLL has its own GCC runtime,
// so the throw cannot leave the plug-in: its runtime aborts, and the host
// names the code that ended it.
TEST_F(Console, PlugInThrowsAreNamed) {
#ifdef _WIN32
  const bool caught = false;
#else
  const bool caught = true;
#endif
  const char *ended = " ended plimsa (on Windows an exception cannot leave a plug-in)\n";
  const struct {
    const char *what;
    const char *script;
    const char *out;
    std::string err;
    std::string windows_err;
  } cases[] = {
      {"a handler's std::exception; the box stays and answers", "new t thrower\nt boom\nt level 5\nt get level\n",
       "t: level 5\n",
       "plimsa: @SCRIPT@:2: plug-in error: thrower's handler for boom threw an exception (disk on fire)\n"
       "thrower: freed \n",
       std::string("terminate called after throwing an instance of 'std::runtime_error'\n  what():  disk on fire\n"
                   "plimsa: plug-in error: thrower's handler for boom") +
           ended},
      {"accessors: a setter's exception of no std type, a getter's std::bad_alloc",
       "new t thrower\nt level -1\nt level 13\nt get level\nt level 2\nt get level\n", "t: level 2\n",
       "plimsa: @SCRIPT@:2: plug-in error: thrower's setter for level threw an exception (not a std::exception)\n"
       "plimsa: @SCRIPT@:4: plug-in error: thrower's getter for level threw an exception (std::bad_alloc)\n"
       "thrower: freed \n",
       std::string("terminate called after throwing an instance of '(anonymous namespace)::Oddity'\n"
                   "plimsa: plug-in error: thrower's setter for level") +
           ended},
      {"constructor and destructor; the name is free again after each",
       "new t thrower throw\nnew t thrower fragile\nfree t\nnew t thrower\n", "",
       "plimsa: @SCRIPT@:1: plug-in error: thrower's constructor threw an exception (no room for the box)\n"
       "plimsa: @SCRIPT@:3: plug-in error: thrower's destructor threw an exception (not a std::exception)\n"
       "thrower: freed \n",
       std::string("terminate called after throwing an instance of 'std::runtime_error'\n  what():  no room for the box\n"
                   "plimsa: plug-in error: thrower's constructor") +
           ended},
      {"a destructor at the end of input fails the run too", "new t thrower fragile\n", "",
       "plimsa: plug-in error: thrower's destructor threw an exception (not a std::exception)\n",
       std::string("terminate called after throwing an instance of '(anonymous namespace)::Oddity'\n"
                   "plimsa: plug-in error: thrower's destructor") +
           ended},
  };
  for (const auto &c : cases) {
    Result r = run_script(c.script);
    EXPECT_EQ(r.out, caught ? c.out : "") << c.what;
    EXPECT_EQ(r.err, caught ? c.err : c.windows_err) << c.what;
    EXPECT_EQ(r.code, caught ? 1 : 3) << c.what;
  }
}
