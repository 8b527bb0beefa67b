// A plug-in-like class for the tests, built through the public interface;
// make_class lives in classes_test.cpp, CapturedLines in objects_test.cpp.
#ifndef PLIMSA_TEST_CLASSES_FIXTURE_H
#define PLIMSA_TEST_CLASSES_FIXTURE_H

#include "plimsa_host.h"

#include <string>
#include <vector>

struct Rec {
  t_object ob;
  t_symbol *name;
  t_atom_long number;
  t_atom_float level;
  void *out;
  long bangs;
  std::vector<std::string> *log;  // messages received, as text
};

// Calls a function with the signature the host uses, cast as plug-ins do.
template <class F>
method as_method(F f) {
  return reinterpret_cast<method>(f);
}

// A fresh class "NAME" with a GIMME constructor; registered in "box".
t_class *make_class(const std::string &name, bool with_dumpout = true);

// The console sink while a test runs: every line, in order.
struct CapturedLines {
  CapturedLines();
  ~CapturedLines();
  std::vector<std::string> lines;
};

#endif
