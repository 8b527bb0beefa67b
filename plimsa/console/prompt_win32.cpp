// The prompt on Windows: a console is read in UTF-16 (ReadConsoleW), so
// what is typed arrives whole whatever the console's code page; anything
// else at standard input is read as bytes, as a script is.
#include "prompt.h"

#include "report.h"
#include "script.h"

#include <windows.h>

namespace plimsa_console {

namespace {

std::string utf16_to_utf8(const std::wstring &wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &out[0], n, nullptr, nullptr);
  return out;
}

// One line of the console without its end; false at the end of input: a
// line that starts with Ctrl-Z, as the C runtime takes it.
bool read_console_line(HANDLE in, std::string &line) {
  std::wstring wide;
  wchar_t chunk[512];
  while (wide.empty() || wide.back() != L'\n') {
    DWORD got = 0;
    if (!ReadConsoleW(in, chunk, sizeof chunk / sizeof chunk[0], &got, nullptr) || got == 0) {
      if (wide.empty()) return false;
      break;
    }
    wide.append(chunk, got);
  }
  if (wide[0] == L'\x1A') return false;
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  line = utf16_to_utf8(wide);
  return true;
}

}  // namespace

bool prompt_line(const char *prompt, std::string &line) {
  write_text(stdout, prompt);
  std::fflush(stdout);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return read_line(stdin, line);
  line.clear();
  return read_console_line(in, line);
}

void prompt_remember(const std::string &) {}  // the console keeps its own history

}  // namespace plimsa_console
