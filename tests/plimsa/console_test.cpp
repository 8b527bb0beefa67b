// The console host end to end, where the script runner cannot drive it: the
// echo plug-in's console lines are scripts in scripts/ (see run_script.py).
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
  // Runs a script file with the test plug-ins; @SCRIPT@ stands for its name.
  Result run_script(const std::string &script) {
    std::string name = tmp.file("script.txt", script);
    Result r = run_args("--plugins \"" PLIMSA_TEST_PLUGIN_DIR "\" \"" + name + "\"");
    r.err = replace_all(r.err, name, "@SCRIPT@");
    return r;
  }
  TempDir tmp;  // scripts and captured output
};

}  // namespace

// Stays C++: the runner always names "-", never no script at all.
TEST_F(Console, ReadsStandardInput) {
  std::string input = tmp.file("input.txt", "new e echo\r\ne echo hi\r\ne nosuch\n");
  for (const char *args : {"-", ""}) {
    Result r = run_args(std::string("--plugins \"" PLIMSA_TEST_PLUGIN_DIR "\" ") + args, input);
    EXPECT_EQ(r.out, "e: echo hi\n") << args;
    EXPECT_EQ(r.err, "plimsa: stdin:3: e: unknown message: nosuch\necho: freed \n") << args;
    EXPECT_EQ(r.code, 1) << args;
  }
}

// Stays C++: the same bytes from a script and from standard input. Ctrl-Z
// (U+001A) is text like any other; Windows' text mode would end the input
// there, leaving an unterminated quote.
TEST_F(Console, KeepsCtrlZInScriptsAndStandardInput) {
  const std::string commands = "new e echo\r\ne echo \"a\x1Az\"\r\ne echo after\n";
  const std::string want = "e: echo \"a\\x1az\"\ne: echo after\n";
  Result script = run_script(commands);
  EXPECT_EQ(script.out, want);
  EXPECT_EQ(script.err, "echo: freed \n");
  EXPECT_EQ(script.code, 0);
  Result input = run_args("--plugins \"" PLIMSA_TEST_PLUGIN_DIR "\" -", tmp.file("input.txt", commands));
  EXPECT_EQ(input.out, want);
  EXPECT_EQ(input.err, "echo: freed \n");
  EXPECT_EQ(input.code, 0);
}

// Stays C++: the folder comes from the command line, in a form of its own.
// The folder is given by its name with a root but no drive: under Wine that
// is its Unix name (Wine maps "/" to Z:, where the tests run), elsewhere its
// absolute name on the current drive.
TEST_F(Console, SearchFoldersFromTheCommandLine) {
  namespace fs = std::filesystem;
  struct Here {
    fs::path path = fs::current_path() /
                    ("plimsa-path-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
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
  if (shown.find('\\') != std::string::npos) shown = "\"" + replace_all(shown, "\\", "\\\\") + "\"";
  std::string script = tmp.file("s.txt", "new e echo\ne read song.mp3\n");
  Result r = run_args("--plugins \"" PLIMSA_TEST_PLUGIN_DIR "\" --path \"" + rooted + "\" \"" + script + "\"");
  EXPECT_EQ(r.out, "e: read " + shown + "\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

// Stays C++: command lines, not commands.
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

// Stays C++: command lines, not commands.
TEST_F(Console, HelpAndVersion) {
  Result help = run_args("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: plimsa [options] [SCRIPT|-]\n", 0), 0u) << help.out;
  Result version = run_args("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("plimsa ", 0), 0u) << version.out;
}

// Stays C++: needs a plug-in folder made for the test.
TEST_F(Console, APlugInThatDoesNotLoadFailsTheRun) {
  std::string plugins = tmp.folder("plugins");
  tmp.file("plugins/bad" + plugin_suffix(), "not a library");
  tmp.file("plugins/readme.txt", "ignored: not a plug-in name");
  Result r = run_args("--plugins \"" + plugins + "\" -");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("plimsa: cannot load plug-in bad.", 0), 0u) << r.err;
  // The system's reason, about the file: Windows' names it through an
  // insert that must be filled in ("Bad EXE format for %1.").
  const std::string why = r.err.substr(r.err.find(": ", r.err.find("bad.")) + 2);
  EXPECT_NE(why.find("bad" + plugin_suffix()), std::string::npos) << r.err;
  EXPECT_EQ(why.find('%'), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// Stays C++: on Windows the lines and the exit status differ.
// A plug-in that throws is at fault, and the host says so on its own line.
// Natively the throw is caught where the host called the plug-in, the call
// fails and the session goes on. On 32-bit Windows each DLL has its own GCC
// runtime unwinding its own frames, so the throw cannot leave the plug-in: its
// runtime aborts, and the host names the code that ended it. 64-bit Windows
// unwinds through the system's tables, across DLLs, as natively.
TEST_F(Console, PlugInThrowsAreNamed) {
#if defined(_WIN32) && !defined(_WIN64)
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
       std::string(
           "terminate called after throwing an instance of 'std::runtime_error'\n  what():  no room for the box\n"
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
