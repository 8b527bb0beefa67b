// The prompt through the line editor's wide characters: what is typed is
// decoded in the user's locale (set at start; UTF-8 when that locale knows
// only ASCII), and the line goes on as UTF-8 whatever the locale's own
// encoding is. A byte the locale cannot decode refuses the line: the editor
// itself would drop it without a word.
#include "prompt.h"

#include <histedit.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace plimsa_console {

namespace {

struct Editor {
  EditLine *el = nullptr;
  HistoryW *history = nullptr;
  std::wstring prompt;
  std::wstring last_wide;  // the line last read, for the history
  std::string last_utf8;
  bool undecodable = false;  // the line being read holds bytes the locale cannot decode
  int pending = -1;          // a byte read past an undecodable sequence, still to decode
  ~Editor() {
    if (el) el_end(el);
    if (history) history_wend(history);
  }
};

Editor s_editor;

wchar_t *show_prompt(EditLine *) { return const_cast<wchar_t *>(s_editor.prompt.c_str()); }

// One byte of the terminal: 1, 0 at its end, -1 on an error.
int read_byte(unsigned char &byte) {
  if (s_editor.pending >= 0) {
    byte = static_cast<unsigned char>(s_editor.pending);
    s_editor.pending = -1;
    return 1;
  }
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n >= 0) return n == 1 ? 1 : 0;
    if (errno != EINTR) return -1;  // a signal (a resized window) is no end
  }
}

// The editor's character reader: as its own, but a sequence the locale
// cannot decode becomes U+FFFD and marks the line, where the editor's own
// reader drops it.
int read_typed(EditLine *, wchar_t *out) {
  char bytes[MB_LEN_MAX];
  size_t count = 0;
  std::mbstate_t state{};
  for (;;) {
    unsigned char byte = 0;
    int got = read_byte(byte);
    if (got <= 0) {
      if (count > 0) break;  // the input ended inside a character
      *out = L'\0';
      return got;
    }
    bytes[count++] = static_cast<char>(byte);
    state = std::mbstate_t{};
    wchar_t c = 0;
    size_t used = std::mbrtowc(&c, bytes, count, &state);
    if (used == static_cast<size_t>(-2) && count < sizeof bytes) continue;
    if (used != static_cast<size_t>(-1) && used != static_cast<size_t>(-2)) {
      *out = used == 0 ? L'\0' : c;
      return 1;
    }
    // The last byte may start the next character (Enter after a cut sequence).
    if (count > 1) s_editor.pending = static_cast<unsigned char>(bytes[count - 1]);
    break;
  }
  s_editor.undecodable = true;
  *out = L'\uFFFD';
  return 1;
}

// A locale that knows only ASCII (C, POSIX) cannot decode anything else
// typed; a terminal there sends UTF-8 far more often than not.
void decode_utf8_in_ascii_locale() {
  const char *codeset = nl_langinfo(CODESET);
  if (!codeset) return;
  if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0 ||
      std::strcmp(codeset, "US-ASCII") == 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");  // when there is none, what is not ASCII is refused
}

// Made at the first prompt, so a session that never prompts never touches the terminal.
bool editor_ready() {
  if (s_editor.el) return true;
  decode_utf8_in_ascii_locale();
  s_editor.history = history_winit();
  s_editor.el = el_init("plimsa", stdin, stdout, stderr);
  if (!s_editor.history || !s_editor.el) return false;
  HistEventW event;
  history_w(s_editor.history, &event, H_SETSIZE, 500);
  el_wset(s_editor.el, EL_EDITOR, L"emacs");
  el_wset(s_editor.el, EL_SIGNAL, 1);  // the terminal is restored when a signal ends plimsa
  el_wset(s_editor.el, EL_PROMPT, show_prompt);
  el_wset(s_editor.el, EL_HIST, history_w, s_editor.history);
  el_wset(s_editor.el, EL_GETCFN, read_typed);
  el_source(s_editor.el, nullptr);  // the user's own key bindings
  return true;
}

void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Wide characters are code points here (32 bits on every system this file builds on).
static_assert(sizeof(wchar_t) == 4, "the line editor's wide characters must be code points");

}  // namespace

Typed prompt_line(const char *prompt, std::string &line) {
  line.clear();
  if (!editor_ready()) return Typed::end;
  s_editor.prompt.assign(prompt, prompt + std::char_traits<char>::length(prompt));  // our prompts are ASCII
  s_editor.undecodable = false;
  int count = 0;
  const wchar_t *text = el_wgets(s_editor.el, &count);
  if (!text || count <= 0) return Typed::end;
  if (s_editor.undecodable) return Typed::not_text;
  s_editor.last_wide.clear();
  for (int i = 0; i < count; ++i) {
    const auto c = static_cast<char32_t>(text[i]);
    if (c == U'\n' || c == U'\r') continue;
    s_editor.last_wide += text[i];
    // Not a code point (the editor never makes one, but the line must stay text).
    append_utf8(line, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c);
  }
  s_editor.last_utf8 = line;
  return Typed::line;
}

void prompt_remember(const std::string &line) {
  // The history holds what the editor shows: the wide text of the line just read.
  if (line.empty() || !s_editor.history || line != s_editor.last_utf8) return;
  HistEventW event;
  history_w(s_editor.history, &event, H_ENTER, s_editor.last_wide.c_str());
}

}  // namespace plimsa_console
