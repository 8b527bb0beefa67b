// Stand-ins for the host cases when the host's interface is not there to
// build against: the table says so instead.
#include "bench.h"

namespace bench {

bool hostAvailable() { return false; }

void caseHostRead(const Options&) {
  addRow({"2 host box: new+read+7 gets+close", "-", "-", "-", "-", "not built: no usable plimsa_host.h"});
}

void caseHostGet(const Options&) {
  addRow({"6 get title: host box vs TagHandle", "-", "-", "-", "-", "not built: no usable plimsa_host.h"});
}

int childHostMemory(const std::string&, int) { return 1; }

}  // namespace bench
