// sonomark_bench: our tag layer and plug-in against TagLib doing the same
// work in the same run. Prints one table; never passes or fails on numbers.
//
//   sonomark_bench --corpus DIR [--reps N] [--boxes N] [--cases 1,3] [--formats mp3,wav]
//   sonomark_bench --tag FILE...      (make_corpus.sh: writes the seven fields)
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"

namespace {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: sonomark_bench --corpus DIR [--reps N] [--boxes N] [--cases 1,2,...] [--formats mp3,...]\n"
               "       sonomark_bench --tag FILE...\n");
  return 2;
}

// The memory case keeps a thousand files open at once.
void raiseFileLimit() {
  struct rlimit lim;
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// One CPU for the whole run: no migrations between the two sides' rounds.
void pinToOneCpu() {
  const int cpu = ::sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

// Reads the KEY VALUE pairs of a benchmark run into `opt`; false on a key
// it does not know, a key without a value, or no corpus.
bool parseOptions(const std::vector<std::string>& args, bench::Options& opt) {
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& key = args[i];
    const std::string& value = args[i + 1];
    if (key == "--corpus") {
      opt.corpus.root = value;
    } else if (key == "--reps") {
      opt.reps = std::max(3, std::atoi(value.c_str()));
    } else if (key == "--boxes") {
      opt.boxes = std::max(1, std::atoi(value.c_str()));
    } else if (key == "--cases") {
      for (const std::string& c : split(value)) opt.cases.push_back(std::atoi(c.c_str()));
    } else if (key == "--formats") {
      opt.only = split(value);
    } else {
      return false;
    }
  }
  return !opt.corpus.root.empty() && args.size() % 2 == 0;
}

}  // namespace

int main(int argc, char** argv) {
  raiseFileLimit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  if (args[0] == "--tag") return bench::tagFiles({args.begin() + 1, args.end()});
  if (args[0] == "--child-memory" && args.size() == 4) {
    const int count = std::atoi(args[3].c_str());
    return args[1] == "host" ? bench::childHostMemory(args[2], count) : bench::childMemory(args[1], args[2], count);
  }

  bench::Options opt;
  if (!parseOptions(args, opt)) return usage();

  pinToOneCpu();
  bench::printMachine(opt);
  struct Step {
    int number;
    const char* what;
    void (*run)(const bench::Options&);
  };
  const Step steps[] = {
      {1, "open + read seven fields + close", bench::caseRead},
      {2, "the same through the host and the plug-in", bench::caseHostRead},
      {3, "one set of title", bench::caseSet},
      {4, "first and later sets on a 2 MB and a 200 MB file", bench::caseScale},
      {5, "resident memory per open file", bench::caseMemory},
      {6, "cost per get", bench::caseGetTagHandle},
      {6, "cost per get through the host", bench::caseHostGet},
      {7, "sets of titles that change length", bench::caseSetLength},
      {8, "first saves of files as their tools made them", bench::caseFirstSave},
      {9, "a session of 50 comment sets on one box, then a clear", bench::caseSession},
      {10, "pictures listed and one written out (cases 10 and 11)", bench::casePictures},
      {12, "Ogg: a first save, then ten sets of changing length", bench::caseOggRoom},
      {13, "every tag key and its values (tags)", bench::caseTags},
      {13, "the same through the host", bench::caseHostTags},
      {14, "boxes that keep their values: opening many, memory and a set with a 4 MiB cover", bench::caseHeld},
  };
  for (const Step& s : steps) {
    if (!opt.wants(s.number)) continue;
    std::fprintf(stderr, "case %d: %s\n", s.number, s.what);
    s.run(opt);
  }
  bench::printTable();
  return 0;
}
