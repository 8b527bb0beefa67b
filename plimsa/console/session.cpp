// The command language: new, free, messages, attributes, drops, files.
#include "session.h"

#include "plimsa_host.h"
#include "quote.h"

#include <cstdio>
#include <cstring>

namespace plimsa_console {

namespace {

// The console's own commands; their names cannot name objects.
struct Command {
  const char *name;
  void (Session::*run)(long ac, t_atom *av);
};
// run_line looks here before it looks for an object.
const Command commands[] = {
    {"new", &Session::cmd_new},       {"free", &Session::cmd_free},     {"path", &Session::cmd_path},
    {"dialog", &Session::cmd_dialog}, {"assist", &Session::cmd_assist}, {"drop", &Session::cmd_drop},
    {"help", &Session::cmd_help},     {"quit", &Session::cmd_quit},
};

const Command *find_command(const char *word) {
  for (const Command &c : commands)
    if (std::strcmp(word, c.name) == 0) return &c;
  return nullptr;
}

// The atom's text when it is a symbol, else null.
const char *word(const t_atom &a) { return a.a_type == A_SYM && a.a_w.w_sym ? a.a_w.w_sym->s_name : nullptr; }

bool is_word(const t_atom &a, const char *text) {
  const char *w = word(a);
  return w && std::strcmp(w, text) == 0;
}

// The name comes from name_of, so what a constructor sends out is labelled with the name being
// created. Exceptions stop here, because the caller is the host.
void PLIMSA_CDECL on_outlet(void *ctx, void *x, long outlet, t_symbol *s, long ac, const t_atom *av) {
  (void)outlet;  // every outlet prints alike
  try {
    auto *session = static_cast<Session *>(ctx);
    print_line(quote_symbol(session->name_of(x).c_str()) + ": " + format_message(s, ac, av));
  } catch (...) {
  }
}

void PLIMSA_CDECL on_console(void *ctx, const char *line) {
  try {
    static_cast<Session *>(ctx)->console_line(line);
  } catch (...) {
  }
}

void PLIMSA_CDECL on_fault(void *ctx, const char *who, const char *what) {
  static_cast<Session *>(ctx)->plugin_fault(who, what);
}

// Owns the atoms plimsa_host_parse hands out.
struct ParsedLine {
  long ac = 0;
  // These atoms last only until run_line returns, so a command must copy what it keeps, as cmd_new
  // copies the name into a string.
  t_atom *av = nullptr;
  ~ParsedLine() { sysmem_freeptr(av); }
};

const char help_text[] =
    "commands:\n"
    "  new NAME CLASS [ARGS...]     create an instance named NAME\n"
    "  free NAME                    free it\n"
    "  NAME MESSAGE [ARGS...]       send a message, or set the attribute MESSAGE\n"
    "  NAME get ATTR                query an attribute (also NAME getATTR)\n"
    "  drop NAME FILE [locked]      drag FILE onto the box\n"
    "  assist NAME inlet|outlet N   show the assistance text\n"
    "  path DIR                     add a search folder\n"
    "  dialog FILE | dialog cancel  answer the next file dialog\n"
    "  help                         this text\n"
    "  quit                         stop reading commands";

}  // namespace

// The host is given this session's address with the three callbacks, which is why a session cannot
// be copied and why the destructor takes them back.
Session::Session() {
  plimsa_host_set_outlet_sink(on_outlet, this);
  plimsa_host_set_fault_handler(on_fault, this);
  plimsa_host_set_console(on_console, this);
}

// The instances go first, while the callbacks are still set, so that what their destructors print
// or throw is still reported. Clearing the callbacks earlier would lose those lines and leave the
// run's failure unmarked.
Session::~Session() {
  free_all();
  plimsa_host_set_console(nullptr, nullptr);
  plimsa_host_set_fault_handler(nullptr, nullptr);
  plimsa_host_set_outlet_sink(nullptr, nullptr);
}

void Session::free_all() {
  while (!objects_.empty()) {
    void *x = objects_.back().second;
    plimsa_host_free(x);
    // The entry is removed only after the free, so name_of can still name the instance while its
    // destructor runs.
    objects_.pop_back();
  }
}

void Session::plugin_fault(const char *who, const char *what) {
  // Commands copy this count before they call into a plug-in and compare it afterwards. A change
  // means the line below has told the reason, and they leave out their own error.
  ++faults_;
  error("plug-in error: %s threw an exception (%s)", who ? who : "a plug-in", what ? what : "not a std::exception");
}

void Session::error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  print_error_v(where_.c_str(), fmt, ap);
  va_end(ap);
  // failed_ stays set for the whole run and decides the stop at the first error, while
  // line_failed_ is reset by run_line and gives only that line's result.
  failed_ = true;
  line_failed_ = true;
}

void Session::console_line(const char *line) {
  // Results still buffered on stdout must come out before this line, or the two streams would show
  // them in the wrong order.
  std::fflush(stdout);
  write_text(stderr, line ? line : "");
  write_text(stderr, "\n");
  std::fflush(stderr);
  // Only the run is marked, not the line: run_line can return true for a command during which a
  // box posted a console line.
  failed_ = true;
}

std::string Session::name_of(const void *x) const {
  for (const auto &entry : objects_)
    if (entry.second == x) return entry.first;
  // An instance enters objects_ only after its constructor has returned, so until then it is known
  // by the name in creating_.
  return creating_.empty() ? "?" : creating_;
}

void *Session::find(const std::string &name) const {
  for (const auto &entry : objects_)
    if (entry.first == name) return entry.second;
  return nullptr;
}

void *Session::find_or_report(const char *command, const std::string &name) {
  void *x = find(name);
  if (!x && command)
    error("%s: unknown object: %s", command, name.c_str());
  else if (!x)
    error("unknown object: %s", name.c_str());
  return x;
}

bool Session::run_line(const std::string &line) {
  line_failed_ = false;
  size_t first = line.find_first_not_of(" \t\r\n\v\f");
  // Blank lines and lines whose first visible character is # succeed without reaching the parser.
  // A # further along the line is left for the parser to judge.
  if (first == std::string::npos || line[first] == '#') return true;
  ParsedLine words;
  char why[256];
  if (plimsa_host_parse(line.c_str(), &words.ac, &words.av, why, sizeof why) != PLIMSA_ERR_NONE) {
    error("%s", why);
    return false;
  }
  long ac = words.ac;
  t_atom *av = words.av;
  const char *cmd = word(av[0]);
  if (!cmd)
    error("a command starts with a word, not a number");
  else if (const Command *c = find_command(cmd))
    (this->*c->run)(ac - 1, av + 1);
  else
    cmd_object(ac, av);
  // The commands return nothing; their failure shows only in the flag that error() sets.
  return !line_failed_;
}

void Session::cmd_new(long ac, t_atom *av) {
  // Names must be symbols: "new 5 CLASS" is refused, since a line that starts with a number is
  // never looked up as an object.
  if (ac < 2 || !word(av[0]) || !word(av[1])) {
    error("usage: new NAME CLASS [ARGS...]");
    return;
  }
  std::string name = word(av[0]);
  // run_line tries the commands first, so an object named like one could be created but never sent
  // a message.
  if (find_command(name.c_str())) {
    error("new: %s is a command, not a name", name.c_str());
    return;
  }
  if (find(name)) {
    error("new: %s already exists", name.c_str());
    return;
  }
  t_class *c = plimsa_host_class_find(gensym("box"), av[1].a_w.w_sym);
  if (!c) {
    error("new: unknown class: %s", word(av[1]));
    return;
  }
  // A constructor code of 0 means that it takes no arguments. ac still counts NAME and CLASS here,
  // so "new a CLASS 1" has 3 and is refused.
  if (plimsa_host_class_new_code(c) == 0 && ac > 2) {
    error("new: %s takes no arguments", word(av[1]));
    return;
  }
  // Set just around the constructor call, so that output and errors from inside it carry the new
  // name instead of "?".
  creating_ = name;
  int faults = faults_;
  void *x = plimsa_host_new(c, ac - 2, av + 2);
  creating_.clear();
  if (!x) {
    // When the constructor threw, plugin_fault has already printed the reason, and a second error
    // would only repeat the failure.
    if (!faulted_since(faults)) error("new: %s could not be created", word(av[1]));
    return;
  }
  // Added last, so a failed creation leaves the name free for another try.
  objects_.emplace_back(name, x);
}

void Session::cmd_free(long ac, t_atom *av) {
  if (ac != 1 || !word(av[0])) {
    error("usage: free NAME");
    return;
  }
  for (auto it = objects_.begin(); it != objects_.end(); ++it) {
    if (it->first == word(av[0])) {
      plimsa_host_free(it->second);  // still named while its destructor runs
      // Erasing invalidates the iterator, so the method must return here and not go on with the
      // loop.
      objects_.erase(it);
      return;
    }
  }
  error("free: unknown object: %s", word(av[0]));
}

void Session::cmd_path(long ac, t_atom *av) {
  if (ac != 1 || !word(av[0])) {
    error("usage: path DIR");
    return;
  }
  if (plimsa_host_path_add(word(av[0])) == 0) error("path: not a folder: %s", word(av[0]));
}

void Session::cmd_dialog(long ac, t_atom *av) {
  if (ac != 1 || !word(av[0])) {
    error("usage: dialog FILE | dialog cancel");
    return;
  }
  const char *file = word(av[0]);
  // The word is tested before the disk is looked at, so a file called cancel must be given with a
  // path, such as ./cancel.
  if (std::strcmp(file, "cancel") == 0) {
    plimsa_host_dialog_push(nullptr);
    return;
  }
  // A dialog can only pick a file that exists.
  if (plimsa_host_file_kind(file) != PLIMSA_HOST_FILE_OTHER) {
    error("dialog: no such file: %s", file);
    return;
  }
  if (plimsa_host_dialog_push(file) != PLIMSA_ERR_NONE) error("dialog: cannot queue %s", file);
}

void Session::cmd_assist(long ac, t_atom *av) {
  // ac is tested first, here and in the condition below, because with fewer atoms av[1] and av[2]
  // must not be read.
  bool inlet = ac == 3 && is_word(av[1], "inlet");
  bool outlet = ac == 3 && is_word(av[1], "outlet");
  if (ac != 3 || !word(av[0]) || (!inlet && !outlet) || av[2].a_type != A_LONG || av[2].a_w.w_long < 0) {
    error("usage: assist NAME inlet|outlet N");
    return;
  }
  std::string name = word(av[0]);
  void *x = find_or_report("assist", name);
  if (!x) return;
  char text[PLIMSA_ASSIST_MAX];
  long index = av[2].a_w.w_long;
  int faults = faults_;
  if (plimsa_host_assist(x, inlet ? ASSIST_INLET : ASSIST_OUTLET, index, text) != PLIMSA_ERR_NONE) {
    if (!faulted_since(faults)) error("assist: %s gives no assistance", name.c_str());
    return;
  }
  print_line(quote_symbol(name.c_str()) + ": assist " + (inlet ? "inlet " : "outlet ") + std::to_string(index) + ": " +
             text);
}

void Session::cmd_drop(long ac, t_atom *av) {
  bool locked = ac == 3 && is_word(av[2], "locked");
  // Two atoms pass, and three pass only when the last is the word locked: "drop a FILE open" has
  // ac 3 with locked false and gets the usage line.
  if ((ac != 2 && !locked) || !word(av[0]) || !word(av[1])) {
    error("usage: drop NAME FILE [locked]");
    return;
  }
  std::string name = word(av[0]);
  void *x = find_or_report("drop", name);
  if (!x) return;
  t_symbol *msg = nullptr;
  int faults = faults_;
  // On success the host has put into msg the message with which this box takes a dropped file, and
  // that depends on the locked state.
  if (plimsa_host_drag(x, locked ? 1 : 0, &msg) != PLIMSA_ERR_NONE) {
    if (!faulted_since(faults))
      error("drop: %s does not accept %s%s", name.c_str(), word(av[1]), locked ? " when locked" : "");
    return;
  }
  t_atom file = av[1];
  // From here the drop runs like a typed line "NAME MSG FILE", with the same checks and the same
  // errors.
  dispatch(name, x, msg, 1, &file);
}

void Session::cmd_help(long, t_atom *) { print_line(help_text); }

// Nothing is torn down here. The reading loops see the flag through quit() before they take the
// next line.
void Session::cmd_quit(long, t_atom *) { quit_ = true; }

void Session::cmd_object(long ac, t_atom *av) {
  std::string name = word(av[0]);
  void *x = find_or_report(nullptr, name);
  if (!x) return;
  if (ac < 2 || !word(av[1])) {
    error("%s: a message name must follow", name.c_str());
    return;
  }
  dispatch(name, x, av[1].a_w.w_sym, ac - 2, av + 2);
}

// The order decides what a word means. A message the class can take from outside comes first and
// hides an attribute of the same name, and a class with its own such "get" message receives it
// itself. Attributes come next, then the query forms. A_CANT does not end the search: a word with
// that code may still name an attribute.
void Session::dispatch(const std::string &name, void *x, t_symbol *msg, long ac, t_atom *av) {
  t_class *c = plimsa_host_class_of(x);
  long code = plimsa_host_message_code(c, msg);
  if (code == A_GIMME || code == 0) {
    send_message(name, x, msg, code, ac, av);
    return;
  }
  if (t_object *attr = class_attr_get(c, msg)) {
    set_attribute(name, x, attr, msg, ac, av);
    return;
  }
  if (dispatch_get(name, x, msg, ac, av)) return;
  if (code == A_CANT)
    error("%s: %s is for the host only", name.c_str(), msg->s_name);
  else
    error("%s: unknown message: %s", name.c_str(), msg->s_name);
}

void Session::send_message(const std::string &name, void *x, t_symbol *msg, long code, long ac, t_atom *av) {
  // Code 0 is a message without arguments, so extra atoms are refused before the plug-in is
  // called. With A_GIMME any number goes through.
  if (code == 0 && ac > 0) {
    error("%s: %s takes no arguments", name.c_str(), msg->s_name);
    return;
  }
  int faults = faults_;
  if (plimsa_host_send(x, msg, ac, av) != PLIMSA_ERR_NONE && !faulted_since(faults))
    error("%s: %s failed", name.c_str(), msg->s_name);
}

void Session::set_attribute(const std::string &name, void *x, t_object *attr, t_symbol *attrname, long ac, t_atom *av) {
  int faults = faults_;
  t_plimsa_err rc = plimsa_host_attr_set(x, attr, ac, av);
  if (rc != PLIMSA_ERR_NONE && !faulted_since(faults)) accessor_error(name, "set", attrname, rc);
}

// True means the word was dealt with, even if only by an error line, so dispatch must print
// nothing more. "get foo" for a missing attribute reports an unknown attribute, while "getfoo"
// returns false and dispatch reports an unknown message.
bool Session::dispatch_get(const std::string &name, void *x, t_symbol *msg, long ac, t_atom *av) {
  t_class *c = plimsa_host_class_of(x);
  t_symbol *wanted = nullptr;
  bool extra = false;
  if (std::strcmp(msg->s_name, "get") == 0) {
    if (ac != 1 || !word(av[0])) {
      error("usage: %s get ATTRIBUTE", name.c_str());
      return true;
    }
    wanted = av[0].a_w.w_sym;
  } else if (std::strncmp(msg->s_name, "get", 3) == 0 && msg->s_name[3] != '\0' &&
             class_attr_get(c, gensym(msg->s_name + 3))) {
    // The name follows the three letters: "getsize" asks for size. Atoms after it are noted in
    // extra and refused below.
    wanted = gensym(msg->s_name + 3);
    extra = ac > 0;
  }
  if (!wanted) return false;
  t_object *attr = class_attr_get(c, wanted);
  if (!attr)
    error("%s: unknown attribute: %s", name.c_str(), wanted->s_name);
  else if (extra)
    error("%s: %s takes no arguments", name.c_str(), msg->s_name);
  else
    query(name, x, attr, wanted);
  return true;
}

void Session::query(const std::string &name, void *x, t_object *attr, t_symbol *attrname) {
  long ac = 0;
  t_atom *av = nullptr;
  int faults = faults_;
  t_plimsa_err rc = plimsa_host_attr_get(x, attr, &ac, &av);
  if (rc != PLIMSA_ERR_NONE) {
    if (!faulted_since(faults)) accessor_error(name, "get", attrname, rc);
    return;
  }
  // Answers leave by the dumpout outlet; a box without one still shows them.
  if (plimsa_host_obex_lookup(x, gensym("dumpout")))
    object_obex_dumpout(x, attrname, ac, av);
  else
    print_line(quote_symbol(name.c_str()) + ": " + format_message(attrname, ac, av));
  // The atoms of the answer belong to this method and are freed once either way of showing them is
  // done with them.
  sysmem_freeptr(av);
}

void Session::accessor_error(const std::string &name, const char *what, t_symbol *attrname, long code) {
  // Names the object, not the line: the code is the object's answer.
  std::string keep = where_;
  // error() prints where_ in front of its text, so it is emptied for this one call and put back
  // for later errors of the same line. For object a and attribute size the output is "plimsa: a:
  // set size: error 3" when the code is 3.
  where_.clear();
  error("%s: %s %s: error %ld", name.c_str(), what, attrname->s_name, code);
  where_ = keep;
}

}  // namespace plimsa_console
