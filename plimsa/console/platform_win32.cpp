// Windows side of the console host: LoadLibraryW and UTF-16 at every OS call.
#include "platform.h"

#include "plimsa_host.h"
#include "report.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace plimsa_console {

namespace {

bool to_wide(const std::string &utf8, std::wstring &out) {
  long len = 0;
  unsigned short *wide = charset_utf8tounicode(utf8.c_str(), &len);
  if (!wide) return false;
  out.assign(wide, wide + len);
  sysmem_freeptr(wide);
  return true;
}

std::string to_utf8(const wchar_t *wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// The system's message for the last error. Some name the file they are
// about as "%1" ("%1 is not a valid Win32 application."): `name` is put
// there. The message is fetched with its inserts left alone, since one that
// wants more than one would read past any argument list given.
std::string last_error_text(const std::string &name) {
  wchar_t *text = nullptr;
  DWORD code = GetLastError();
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::string out = text ? to_utf8(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  size_t at = 0;
  while ((at = out.find("%1", at)) != std::string::npos) {
    if (at + 2 < out.size() && out[at + 2] >= '0' && out[at + 2] <= '9') {  // %10 and on
      at += 2;
      continue;
    }
    out.replace(at, 2, name);
    at += name.size();
  }
  return out;
}

// Each DLL links its own copy of the GCC runtime, so a C++ exception thrown
// in a plug-in finds no handler outside it: that runtime prints its own
// "terminate called" line and aborts. The abort is the C runtime's, shared by
// every module, so the host can at least say which plug-in code it was.
void __cdecl on_abort(int) {
  char who[512];
  if (plimsa_host_running(who, sizeof who) == PLIMSA_ERR_NONE)
    print_error("plug-in error: %s ended plimsa (on Windows an exception cannot leave a plug-in)", who);
}

HANDLE console_of(FILE *stream) {
  HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return (stream == stdout || stream == stderr) && GetConsoleMode(h, &mode) ? h : nullptr;
}

// A console is written in UTF-16, so text shows right whatever its code
// page. Redirected output stays bytes (false: the caller writes them).
bool write_console(FILE *stream, const char *text, size_t size) {
  HANDLE console = console_of(stream);
  if (!console || size > INT_MAX) return false;
  if (size == 0) return true;
  try {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), &wide[0], n);
    std::fflush(stream);  // what went out through the stream before stays before
    DWORD written = 0;
    return WriteConsoleW(console, wide.data(), static_cast<DWORD>(n), &written, nullptr) != 0;
  } catch (...) {
    return false;  // no memory for the copy: the bytes as they are
  }
}

// The boxes' console lines, on stderr when it is a console.
void PLIMSA_CDECL post_to_console(void *, const char *line) {
  try {
    write_text(stderr, line);
    write_text(stderr, "\n");
    std::fflush(stderr);
  } catch (...) {
  }
}

}  // namespace

// Output is UTF-8 with plain "\n" line ends, the same bytes as on POSIX;
// scripts and standard input are read as bytes too (text mode would end
// them at the first Ctrl-Z byte), lines ending in "\r\n" or "\n" alike.
void platform_init() {
  std::signal(SIGABRT, on_abort);
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  set_text_writer(write_console);
  if (console_of(stderr)) plimsa_host_set_console(post_to_console, nullptr);
}

std::vector<std::string> utf8_arguments(int argc, char **argv) {
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  return out;
}

// _isatty is also true for NUL (and, under Wine, for redirected files); only
// a console has a console mode.
bool stdin_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

FILE *open_for_reading(const std::string &name) {
  std::wstring wide;
  return to_wide(name, wide) ? _wfopen(wide.c_str(), L"rb") : nullptr;
}

std::string executable_folder() {
  std::vector<wchar_t> buf(32768);
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return std::string();
  std::string exe = to_utf8(buf.data());
  size_t slash = exe.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string join_folder(const std::string &folder, const std::string &name) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + "\\" + name;
}

const char *plugin_suffix() { return ".dll"; }

bool list_folder(const std::string &folder, std::vector<std::string> &names) {
  std::wstring pattern;
  if (!to_wide(join_folder(folder, "*"), pattern)) return false;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty folder
  do names.push_back(to_utf8(found.cFileName));
  while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}

void *load_library(const std::string &file, std::string &why) {
  std::wstring wide;
  if (!to_wide(file, wide)) {
    why = "the file name is not valid UTF-8";
    return nullptr;
  }
  HMODULE lib = LoadLibraryW(wide.c_str());
  if (!lib) why = last_error_text(file);
  return reinterpret_cast<void *>(lib);
}

generic_fn find_function(void *library, const char *name) {
  return reinterpret_cast<generic_fn>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace plimsa_console
