// open_dialog: answers come from a queue, else from the host's handler.
#include "folders.h"
#include "fs.h"
#include "internal.h"
#include "paths.h"

#include <deque>

namespace {

struct Answer {
  bool chosen;
  std::string file;  // host-style absolute name when chosen
};

// Answers are used up in the order they were pushed, one for each dialog that gets as far as
// asking.
std::deque<Answer> &queue() {
  static auto *q = new std::deque<Answer>;
  return *q;
}

struct Handler {
  plimsa_host_dialog_fn fn = nullptr;
  void *ctx = nullptr;
} s_handler;

// Returning false means nobody answered; returning true with `chosen` false is a cancelled dialog.
// open_dialog treats both as 1.
bool next_answer(Answer &out) {
  if (!queue().empty()) {
    out = queue().front();
    queue().pop_front();
    return true;
  }
  if (!s_handler.fn) return false;
  // The zeroed buffer and the forced last byte keep the text terminated even if the handler fills
  // it to the end.
  std::vector<char> buf(PLIMSA_MAX_PATH_CHARS, '\0');
  if (!s_handler.fn(s_handler.ctx, buf.data(), buf.size())) return false;
  buf.back() = '\0';
  // A name that cannot be made absolute counts as a cancel.
  out.chosen = plimsa::absolute_name(buf.data(), out.file);
  return true;
}

}  // namespace

// A null file queues a cancelled dialog. A name that cannot be made absolute is refused and queues
// nothing.
extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_dialog_push(const char *file) {
  return plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_OUT_OF_MEMORY, [&]() -> t_plimsa_err {
    Answer a{file != nullptr, std::string()};
    if (file && !plimsa::absolute_name(file, a.file)) return PLIMSA_ERR_GENERIC;
    queue().push_back(a);
    return PLIMSA_ERR_NONE;
  });
}

extern "C" PLIMSA_API void PLIMSA_CDECL plimsa_host_dialog_clear(void) { queue().clear(); }

extern "C" PLIMSA_API void PLIMSA_CDECL plimsa_host_set_dialog_handler(plimsa_host_dialog_fn fn, void *ctx) {
  s_handler.fn = fn;
  s_handler.ctx = ctx;
}

// Returns 0 when a file was picked and 1 for a cancel, a failure or an exception. On 0, `name`
// holds the bare file name and *outpath the id of its folder.
extern "C" PLIMSA_API short PLIMSA_CDECL open_dialog(char *name, short *outpath, uint32_t *outtype, uint32_t *typelist,
                                                     short numtypes) {
  (void)typelist;
  (void)numtypes;
  return plimsa::guarded<short>(1, [&]() -> short {
    if (outtype) *outtype = 0;
    Answer a{false, std::string()};
    if (!name || !next_answer(a) || !a.chosen) return 1;
    // A dialog can only pick something that exists and is not a folder.
    if (plimsa::fs::kind_of(a.file) != plimsa::fs::Kind::Other) return 1;
    std::string folder, file;
    if (!plimsa::split_name(a.file, folder, file)) return 1;
    short id = plimsa::folder_id(folder);
    // The name is copied before *outpath is written, so a name that does not fit leaves both
    // untouched.
    if (id == 0 || !plimsa::copy_text(name, PLIMSA_MAX_PATH_CHARS, file)) return 1;
    if (outpath) *outpath = id;
    return 0;
  });
}
