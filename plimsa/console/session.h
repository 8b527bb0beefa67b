// One run of the console: named instances and the commands that drive them.
#ifndef PLIMSA_CONSOLE_SESSION_H
#define PLIMSA_CONSOLE_SESSION_H

#include "plimsa.h"
#include "report.h"

#include <string>
#include <utility>
#include <vector>

namespace plimsa_console {

class Session {
 public:
  // Takes the host's outlet output, console lines and plug-in faults for as
  // long as it lives.
  Session();
  // Frees the remaining instances, newest first.
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Where errors of the following lines come from ("script.txt:3: "), or "".
  void set_where(const std::string &where) { where_ = where; }
  // Runs one command line. False for a line that failed.
  bool run_line(const std::string &line);
  // True once `quit` was read, or once the run failed when it stops at the
  // first error.
  bool quit() const { return quit_ || stopped(); }
  // True once the run failed when it stops at the first error.
  bool stopped() const { return stop_on_error_ && failed_; }
  // After a failure, read no further line (--stop-on-error).
  void set_stop_on_error(bool stop) { stop_on_error_ = stop; }
  // True once any command failed or any box posted a console line.
  bool failed() const { return failed_; }
  // A host error line with the current location; marks the run failed.
  void error(const char *fmt, ...) PLIMSA_CONSOLE_PRINTF(2, 3);
  // A box's console line (object_error) on stderr; marks the run failed.
  void console_line(const char *line);

  // Frees the remaining instances, newest first; a destructor that throws
  // fails the run like any other command.
  void free_all();
  // Called by the host when plug-in code threw (`what` null for an exception
  // that is no std::exception): one error line, and the run has failed.
  void plugin_fault(const char *who, const char *what);

  // The console's name of an instance; while a constructor runs, the name
  // being created; "?" for one it does not know.
  std::string name_of(const void *x) const;

  // The console's own commands, each given the atoms after its word; the
  // table of them in session.cpp is the one list of command words.
  void cmd_new(long ac, t_atom *av);
  void cmd_free(long ac, t_atom *av);
  void cmd_path(long ac, t_atom *av);
  void cmd_dialog(long ac, t_atom *av);
  void cmd_assist(long ac, t_atom *av);
  void cmd_drop(long ac, t_atom *av);
  void cmd_help(long ac, t_atom *av);
  void cmd_quit(long ac, t_atom *av);

 private:
  void *find(const std::string &name) const;
  // The object named `name`, or null after an "unknown object" error line
  // (prefixed with `command` when given).
  void *find_or_report(const char *command, const std::string &name);
  void cmd_object(long ac, t_atom *av);
  // A message word after a box name: a message, an attribute to set, or a
  // query (see dispatch_get); else an error line.
  void dispatch(const std::string &name, void *x, t_symbol *msg, long ac, t_atom *av);
  // `code` is the message's argument code, 0 or A_GIMME.
  void send_message(const std::string &name, void *x, t_symbol *msg, long code, long ac, t_atom *av);
  void set_attribute(const std::string &name, void *x, t_object *attr, t_symbol *attrname, long ac, t_atom *av);
  // "get ATTR", and "getATTR" for an attribute that exists: runs the query or
  // writes its error line. False when `msg` is neither.
  bool dispatch_get(const std::string &name, void *x, t_symbol *msg, long ac, t_atom *av);
  void query(const std::string &name, void *x, t_object *attr, t_symbol *attrname);
  void accessor_error(const std::string &name, const char *what, t_symbol *attrname, long code);
  // True when plug-in code threw since `mark` (a copy of faults_): that line
  // already tells why the call failed.
  bool faulted_since(int mark) const { return faults_ != mark; }

  std::vector<std::pair<std::string, void *>> objects_;  // creation order
  std::string creating_;                                 // name of the instance whose constructor runs
  std::string where_;
  bool failed_ = false;
  bool line_failed_ = false;
  bool quit_ = false;
  bool stop_on_error_ = false;
  int faults_ = 0;  // plug-in throws reported
};

}  // namespace plimsa_console

#endif
