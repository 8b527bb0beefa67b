// Interned symbols: one t_symbol per distinct text, alive for the process.
#include "internal.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Table {
  std::mutex lock;
  // Nodes never move, so both the t_symbol and its key text stay put.
  std::unordered_map<std::string, std::unique_ptr<t_symbol>> map;
};

// Never destroyed: symbols must outlive static destructors of plug-ins.
Table &table() {
  static Table *t = new Table;
  return *t;
}

}  // namespace

namespace plimsa {

t_symbol *intern(const char *text) {
  return guarded<t_symbol *>(nullptr, [&]() -> t_symbol * {
    std::string key(text ? text : "");
    Table &t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto found = t.map.find(key);
    if (found != t.map.end()) return found->second.get();
    auto placed = t.map.emplace(std::move(key), std::make_unique<t_symbol>());
    t_symbol *s = placed.first->second.get();
    s->s_name = placed.first->first.c_str();
    return s;
  });
}

t_symbol *sym_symbol() {
  static t_symbol *s = intern("symbol");
  return s;
}
t_symbol *sym_long() {
  static t_symbol *s = intern("long");
  return s;
}
t_symbol *sym_float() {
  static t_symbol *s = intern("float");
  return s;
}

}  // namespace plimsa

extern "C" PLIMSA_API t_symbol *PLIMSA_CDECL gensym(const char *text) {
  if (plimsa::fails_now(PLIMSA_HOST_CALL_GENSYM)) return nullptr;
  return plimsa::intern(text);
}
