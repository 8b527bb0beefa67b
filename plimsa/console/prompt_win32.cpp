// The prompt on Windows: a console is read in UTF-16 (ReadConsoleW), so
// what is typed arrives whole whatever the console's code page; anything
// else at standard input is read as bytes, as a script is.
#include "prompt.h"

#include "report.h"
#include "script.h"

#include <windows.h>

namespace plimsa_console {

namespace {

// False for text that is not UTF-16 (a lone surrogate), which would become U+FFFD.
bool utf16_to_utf8(const std::wstring &wide, std::string &out) {
  out.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.assign(static_cast<size_t>(n), '\0');
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, &out[0], n, nullptr, nullptr) == n;
}

// One line of the console without its end; the end of input is a line that
// starts with Ctrl-Z, as the C runtime takes it.
Typed read_console_line(HANDLE in, std::string &line) {
  std::wstring wide;
  wchar_t chunk[512];
  while (wide.empty() || wide.back() != L'\n') {
    DWORD got = 0;
    if (!ReadConsoleW(in, chunk, sizeof chunk / sizeof chunk[0], &got, nullptr) || got == 0) {
      if (wide.empty()) return Typed::end;
      break;
    }
    wide.append(chunk, got);
  }
  if (wide[0] == L'\x1A') return Typed::end;
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  if (utf16_to_utf8(wide, line)) return Typed::line;
  line.clear();
  return Typed::not_text;
}

}  // namespace

Typed prompt_line(const char *prompt, std::string &line) {
  write_text(stdout, prompt);
  std::fflush(stdout);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  line.clear();
  if (GetConsoleMode(in, &mode)) return read_console_line(in, line);
  if (!read_line(stdin, line)) return Typed::end;
  if (is_utf8(line)) return Typed::line;
  line.clear();
  return Typed::not_text;
}

void prompt_remember(const std::string &) {}  // the console keeps its own history

}  // namespace plimsa_console
