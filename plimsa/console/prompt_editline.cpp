// The prompt through the line editor's wide-character read: it decodes what
// is typed in the user's locale (set at start), and the line goes on as
// UTF-8 whatever that locale's own encoding is.
#include "prompt.h"

#include <histedit.h>

#include <cstdio>
#include <string>

namespace plimsa_console {

namespace {

struct Editor {
  EditLine *el = nullptr;
  HistoryW *history = nullptr;
  std::wstring prompt;
  std::wstring last_wide;  // the line last read, for the history
  std::string last_utf8;
  ~Editor() {
    if (el) el_end(el);
    if (history) history_wend(history);
  }
};

Editor s_editor;

wchar_t *show_prompt(EditLine *) { return const_cast<wchar_t *>(s_editor.prompt.c_str()); }

// Made at the first prompt, so a session that never prompts never touches the terminal.
bool editor_ready() {
  if (s_editor.el) return true;
  s_editor.history = history_winit();
  s_editor.el = el_init("plimsa", stdin, stdout, stderr);
  if (!s_editor.history || !s_editor.el) return false;
  HistEventW event;
  history_w(s_editor.history, &event, H_SETSIZE, 500);
  el_wset(s_editor.el, EL_EDITOR, L"emacs");
  el_wset(s_editor.el, EL_SIGNAL, 1);  // the terminal is restored when a signal ends plimsa
  el_wset(s_editor.el, EL_PROMPT, show_prompt);
  el_wset(s_editor.el, EL_HIST, history_w, s_editor.history);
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

bool prompt_line(const char *prompt, std::string &line) {
  if (!editor_ready()) return false;
  s_editor.prompt.assign(prompt, prompt + std::char_traits<char>::length(prompt));  // our prompts are ASCII
  int count = 0;
  const wchar_t *text = el_wgets(s_editor.el, &count);
  if (!text || count <= 0) return false;
  line.clear();
  s_editor.last_wide.clear();
  for (int i = 0; i < count; ++i) {
    const auto c = static_cast<char32_t>(text[i]);
    if (c == U'\n' || c == U'\r') continue;
    s_editor.last_wide += text[i];
    // Not a code point (the editor never makes one, but the line must stay text).
    append_utf8(line, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c);
  }
  s_editor.last_utf8 = line;
  return true;
}

void prompt_remember(const std::string &line) {
  // The history holds what the editor shows: the wide text of the line just read.
  if (line.empty() || !s_editor.history || line != s_editor.last_utf8) return;
  HistEventW event;
  history_w(s_editor.history, &event, H_ENTER, s_editor.last_wide.c_str());
}

}  // namespace plimsa_console
