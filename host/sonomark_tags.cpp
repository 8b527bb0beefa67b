// The messages that reach every tag key, not only the seven attributes:
// gettag, settag and tags. Answers leave by the dump-out outlet as
// `tag KEY VALUE...`; sets go through the same save as the attributes.
// With no file open they send and post nothing, as a get gives nothing.
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "sonomark.h"
#include "tag/tag_handle.h"
#include "tag/utf8.h"

namespace {

using sonomark::TagStatus;

// The key as the answer names it: a to z in upper case, as the tag layer
// matches it; other bytes as they are.
std::string upper_key(std::string key) {
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// The first atom as an upper-case key; false, after a console line naming
// the message, when there is none or it is empty.
bool key_of(t_sonomark* x, const char* message, long ac, const t_atom* av, std::string& key) {
  if (ac > 0 && av) key = upper_key(sonomark_atom_text(av));
  if (!key.empty()) return true;
  object_error(&x->ob, SONOMARK_FORMAT_NO_KEY, message, x->nativepath);
  return false;
}

// Sends `SELECTOR FIRST VALUE...` out of the dump-out outlet; nothing when
// the host has no memory for a symbol.
void send(t_sonomark* x, const char* selector_name, const std::string& first, const std::vector<std::string>& values) {
  std::vector<t_atom> atoms(values.size() + 1);
  t_symbol* selector = gensym(selector_name);
  t_symbol* name = gensym(first.c_str());
  if (!selector || !name) return;
  atom_setsym(&atoms[0], name);
  for (std::size_t i = 0; i < values.size(); ++i) {
    t_symbol* value = values[i].empty() ? g_sym_empty : gensym(values[i].c_str());
    if (!value) return;
    atom_setsym(&atoms[i + 1], value);
  }
  object_obex_dumpout(x, selector, static_cast<long>(atoms.size()), atoms.data());
}

// The console line for a set of `key` that did not succeed.
void post_set_failure(t_sonomark* x, const std::string& key, TagStatus status) {
  if (status == TagStatus::InvalidText) {
    // A key that is not text is named by the message instead.
    object_error(&x->ob, SONOMARK_FORMAT_NOT_UTF8, sonomark::isValidUtf8(key) ? key.c_str() : "the key", x->nativepath);
  } else if (status == TagStatus::KeyRefused) {
    object_error(&x->ob, SONOMARK_FORMAT_KEY_REFUSED, key.c_str(), x->nativepath);
  } else if (status == TagStatus::SaveFailed || status == TagStatus::OutOfMemory) {
    sonomark_post_save_failed(x, status);
  }
}

void get_tag(t_sonomark* x, long ac, t_atom* av) {
  std::string key;
  if (!sonomark_has_file(x) || !key_of(x, "gettag", ac, av, key)) return;
  std::vector<std::string> values;
  if (x->handle->getProperty(key, values) == TagStatus::Ok) send(x, "tag", key, values);
}

void set_tag(t_sonomark* x, long ac, t_atom* av) {
  std::string key;
  if (!sonomark_has_file(x) || !key_of(x, "settag", ac, av, key)) return;
  std::vector<std::string> values;
  for (long i = 1; i < ac; ++i) values.push_back(sonomark_atom_text(av + i));
  const TagStatus status = x->handle->setProperty(key, values);
  if (status != TagStatus::Ok) post_set_failure(x, key, status);
}

void send_tags(t_sonomark* x) {
  if (!sonomark_has_file(x)) return;
  std::vector<std::pair<std::string, std::vector<std::string>>> all;
  if (x->handle->properties(all) != TagStatus::Ok) return;
  for (const auto& [key, values] : all) send(x, "tag", key, values);
  send(x, "tags", "done", {});
}

}  // namespace

// Handler of `gettag KEY`: sends `tag KEY VALUE...` (every value, none when
// the file lacks the key), the key in upper case. No key: a console line.
void PLIMSA_CDECL sonomark_gettag(t_sonomark* x, t_symbol* s, long ac, t_atom* av) {
  (void)s;
  try {
    get_tag(x, ac, av);
  } catch (...) {
    // No memory for the answer: nothing is sent.
  }
}

// Handler of `settag KEY VALUE...`: replaces the key's values (numbers as
// their decimal text; none removes the key) and saves. Failures are console
// lines: no key, text that is not UTF-8, a key the file's tags cannot hold
// (nothing written in those), or the save.
void PLIMSA_CDECL sonomark_settag(t_sonomark* x, t_symbol* s, long ac, t_atom* av) {
  (void)s;
  try {
    set_tag(x, ac, av);
  } catch (...) {
    sonomark_post_save_failed(x, TagStatus::OutOfMemory);
  }
}

// Handler of `tags`: one `tag KEY VALUE...` per key the file holds, then
// `tags done`. Arguments are ignored.
void PLIMSA_CDECL sonomark_tags(t_sonomark* x, t_symbol* s, long ac, t_atom* av) {
  (void)s, (void)ac, (void)av;
  try {
    send_tags(x);
  } catch (...) {
    // No memory for the answers: what was sent stays sent.
  }
}
