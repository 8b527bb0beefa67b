// Shared pieces of the benchmark program: the corpus layout, timing, the
// result table and the case runners. Every case compares our layer with
// TagLib doing the same work in the same process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// The formats every case runs on; also the file extensions.
const std::vector<std::string>& formats();

// The regular files in `dir`, sorted.
std::vector<std::string> listFiles(const std::string& dir);

// Where make_corpus.sh put the files (see there for how they are made).
struct Corpus {
  std::string root;
  std::vector<std::string> readFiles(const std::string& format) const;  // read/FMT/*
  std::string base(const std::string& format) const;                    // base/tone30.FMT
  std::string big(const std::string& format, const std::string& size) const;  // big/SIZE.FMT
  std::string workDir(const std::string& name) const;  // made on demand
};

struct Options {
  Corpus corpus;
  int reps = 21;               // timed repetitions per measurement
  int boxes = 1000;            // open boxes in the memory case
  std::vector<int> cases;      // empty: all
  std::vector<std::string> only;  // formats; empty: all
  bool wants(int c) const;
  bool wantsFormat(const std::string& f) const;
};

// One line of the final table.
struct Row {
  std::string kase, format, ours, taglib, ratio, note;
};
void addRow(Row row);
void printTable();

// Seconds of one call of `work` (which does `per` operations), per operation.
double timeOnce(const std::function<void()>& work, double per = 1.0);

// Medians of interleaved runs: a and b alternate, a first in even rounds and
// b first in odd ones, so drift and caching favour neither. `ratio` is the
// median of the per-round ratios a/b.
struct Paired {
  double a = 0, b = 0, ratio = 0;
};
Paired interleave(int reps, const std::function<double()>& a, const std::function<double()>& b);

double median(std::vector<double> v);

std::string fmtTime(double seconds);
std::string fmtBytes(double bytes);
std::string fmtRatio(double r);
std::string verdict(bool met);

// Bytes this process has passed to write calls so far (/proc/self/io wchar).
std::uint64_t bytesWritten();
// Resident bytes of this process (/proc/self/statm).
std::uint64_t residentBytes();
std::uint64_t inodeOf(const std::string& path);
std::uint64_t sizeOf(const std::string& path);

// Copies `from` to `to` and pushes it to the disk, so no writeback of the
// copy runs during a timed save.
bool copyFile(const std::string& from, const std::string& to);

// Runs this program again with `args` and returns what it printed.
bool runChild(const std::vector<std::string>& args, std::string& out);

void printMachine(const Options& opt);

// Cases on the tag layer alone (bench_tag.cpp).
void caseRead(const Options& opt);
void caseSet(const Options& opt);
void caseScale(const Options& opt);
void caseMemory(const Options& opt);
void caseGetTagHandle(const Options& opt);
// Our open + seven reads + close through a TagHandle, and TagLib's own;
// both return the sum of the fields' lengths and numbers plus one, 0 when the
// file does not open.
std::size_t readOurs(const std::string& path);
std::size_t readTagLib(const std::string& path);
int childMemory(const std::string& kind, const std::string& dir, int count);
// Writes the corpus's seven fields with TagLib (make_corpus.sh runs this).
int tagFiles(const std::vector<std::string>& files);

// The seven fields the corpus carries, and the two titles the writing cases
// alternate; all three titles have one length, so every save fits.
extern const char* const kTitleStart;
extern const char* const kTitleA;
extern const char* const kTitleB;

// Cases through the host and the loaded plug-in (bench_host.cpp).
bool hostAvailable();
void caseHostRead(const Options& opt);
void caseHostGet(const Options& opt);
int childHostMemory(const std::string& dir, int count);

}  // namespace bench
