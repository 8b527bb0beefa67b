// Loads the built plug-in into the test process through the stand-in host,
// the way the console host does, and drives boxes of it.
#pragma once

#include <string>
#include <vector>

#include "plimsa_host.h"

namespace sonomark::test {

// Loads the plug-in once per process and calls its main. Null on failure.
t_class* loadSonomark();

// Console lines posted since the last call.
std::vector<std::string> takeConsoleLines();

// One box, freed on destruction.
class Box {
 public:
  Box();
  ~Box();
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  void* get() const { return x_; }
  void send(const char* msg, const std::vector<t_atom>& atoms = {});
  void read(const std::string& name);
  // The error code, and the answer's atoms in `out`.
  t_plimsa_err getAttr(const char* name, std::vector<t_atom>& out);
  t_plimsa_err setAttr(const char* name, const std::vector<t_atom>& atoms);
  // The text of a one-symbol answer, or "?" with the code appended.
  std::string text(const char* name);

 private:
  void* x_ = nullptr;
};

t_atom symAtom(const char* s);
t_atom longAtom(t_atom_long v);

}  // namespace sonomark::test
