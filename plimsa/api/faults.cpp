// The test switch that makes the Nth call of atom_alloc, gensym or
// sysmem_newptr fail; the calls themselves test it in atoms.cpp and
// symbols.cpp.
#include "internal.h"

namespace {

struct CallState {
  std::atomic<long> count{0};
  std::atomic<long> fail_at{0};  // 0: never
};

CallState s_calls[plimsa::host_call_kinds];

bool known(int call) { return call >= 0 && call < plimsa::host_call_kinds; }

}  // namespace

namespace plimsa {

std::atomic<bool> g_call_armed[host_call_kinds] = {};

bool count_armed_call(int call) noexcept {
  CallState &c = s_calls[call];
  const long n = c.count.fetch_add(1, std::memory_order_relaxed) + 1;
  return n == c.fail_at.load(std::memory_order_relaxed);
}

}  // namespace plimsa

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_fail_call(int call, long n) {
  if (!known(call) || n < 0) return PLIMSA_ERR_GENERIC;
  s_calls[call].count.store(0, std::memory_order_relaxed);
  s_calls[call].fail_at.store(n, std::memory_order_relaxed);
  plimsa::g_call_armed[call].store(true, std::memory_order_relaxed);
  return PLIMSA_ERR_NONE;
}

extern "C" PLIMSA_API long PLIMSA_CDECL plimsa_host_call_count(int call) {
  return known(call) ? s_calls[call].count.load(std::memory_order_relaxed) : 0;
}

extern "C" PLIMSA_API void PLIMSA_CDECL plimsa_host_fail_off(void) {
  for (auto &armed : plimsa::g_call_armed) armed.store(false, std::memory_order_relaxed);
}
