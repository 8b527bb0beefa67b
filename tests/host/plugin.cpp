/*
 * Drives the plug-in through the host's C interface. The first Box, or a direct call, makes
 * loadSonomark install the console sink, run the plug-in's main and look up its class. Messages
 * and attribute calls then go through the box's host pointer, and posted lines gather in one
 * process-wide list until takeConsoleLines empties it, so a test must drain lines it does not want
 * to compare.
 */
#include "plugin.h"

#include <gtest/gtest.h>

#include "plugin_loader.h"

namespace sonomark::test {
namespace {

std::vector<std::string>& lines() {
  static std::vector<std::string> l;
  return l;
}

void PLIMSA_CDECL collect(void*, const char* line) { lines().push_back(line); }

}  // namespace

t_class* loadSonomark() {
  // The static runs the loader once and keeps its answer, a null included, so a failed load is not
  // tried again. The sink goes in before main so that lines posted while loading are kept.
  static t_class* c = [] {
    plimsa_host_set_console(collect, nullptr);
    if (!loadPluginMain(SONOMARK_PLUGIN_PATH)) return static_cast<t_class*>(nullptr);
    return plimsa_host_class_find(gensym("box"), gensym("sonomark"));
  }();
  return c;
}

std::vector<std::string> takeConsoleLines() {
  std::vector<std::string> out;
  out.swap(lines());
  return out;
}

t_atom symAtom(const char* s) {
  t_atom a{};
  atom_setsym(&a, gensym(s));
  return a;
}

t_atom longAtom(t_atom_long v) {
  t_atom a{};
  atom_setlong(&a, v);
  return a;
}

Box::Box() {
  t_class* c = loadSonomark();
  if (c) x_ = plimsa_host_new(c, 0, nullptr);
  EXPECT_NE(x_, nullptr);
}

Box::~Box() {
  if (x_) plimsa_host_free(x_);
}

void Box::send(const char* msg, const std::vector<t_atom>& atoms) {
  // The host takes a non-const atom pointer, so the caller's vector is copied first.
  std::vector<t_atom> copy = atoms;
  EXPECT_EQ(plimsa_host_send(x_, gensym(msg), static_cast<long>(copy.size()), copy.empty() ? nullptr : copy.data()),
            PLIMSA_ERR_NONE)
      << msg;
}

void Box::read(const std::string& name) { send("read", {symAtom(name.c_str())}); }

t_plimsa_err Box::getAttr(const char* name, std::vector<t_atom>& out) {
  out.clear();
  t_object* attr = class_attr_get(plimsa_host_class_of(x_), gensym(name));
  if (!attr) return PLIMSA_ERR_GENERIC;
  long ac = 0;
  t_atom* av = nullptr;
  const t_plimsa_err err = plimsa_host_attr_get(x_, attr, &ac, &av);
  if (av) {
    // The answer is copied out before its memory is released, whatever the error code.
    out.assign(av, av + ac);
    sysmem_freeptr(av);
  }
  return err;
}

t_plimsa_err Box::setAttr(const char* name, const std::vector<t_atom>& atoms) {
  t_object* attr = class_attr_get(plimsa_host_class_of(x_), gensym(name));
  if (!attr) return PLIMSA_ERR_GENERIC;
  std::vector<t_atom> copy = atoms;
  return plimsa_host_attr_set(x_, attr, static_cast<long>(copy.size()), copy.empty() ? nullptr : copy.data());
}

std::string Box::text(const char* name) {
  std::vector<t_atom> out;
  const t_plimsa_err err = getAttr(name, out);
  if (err != PLIMSA_ERR_NONE || out.size() != 1 || atom_gettype(&out[0]) != A_SYM) {
    return "?" + std::to_string(err);
  }
  return atom_getsym(&out[0])->s_name;
}

}  // namespace sonomark::test
