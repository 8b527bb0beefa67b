// Shared pieces of the benchmark program: the corpus layout, timing, the
// result table and the case runners. Every case compares our layer with
// TagLib doing the same work in the same process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TagLib {
class FileRef;
}

namespace bench {

// The five formats; also the file extensions.
const std::vector<std::string>& formats();
// The five formats and the variants other tools write (make_corpus.sh):
// "m4a-tail", "wav-info", "wav-bext". The writing and reading cases run on these.
const std::vector<std::string>& labels();
// The extension of a label ("wav" for "wav-info").
std::string extOf(const std::string& label);
// The file name of a label: STEM.EXT, or STEM-V.EXT for a variant.
std::string fileName(const std::string& stem, const std::string& label);

// The regular files in `dir`, sorted.
std::vector<std::string> listFiles(const std::string& dir);

// Where make_corpus.sh put the files (see there for how they are made).
struct Corpus {
  std::string root;
  std::vector<std::string> readFiles(const std::string& label) const;        // read/LABEL/*
  std::string base(const std::string& label) const;                          // base/tone30.*, tagged by TagLib
  std::string made(const std::string& label) const;                          // made/tone30.*, as the tools wrote it
  std::string big(const std::string& label, const std::string& size) const;  // big/SIZE.*, as made
  std::string workDir(const std::string& name) const;                        // made on demand
};

struct Options {
  Corpus corpus;
  int reps = 21;                  // timed repetitions per measurement
  int boxes = 1000;               // open boxes in the memory case
  std::vector<int> cases;         // empty: all
  std::vector<std::string> only;  // labels or extensions; empty: all
  bool wants(int c) const;
  // True when `label` or its extension was asked for.
  bool wantsFormat(const std::string& label) const;
};

// One line of the final table.
struct Row {
  std::string kase, format, ours, taglib, ratio, note;
};
void addRow(Row row);
void printTable();

// Seconds of one call of `work` (which does `per` operations), per operation.
double timeOnce(const std::function<void()>& work, double per = 1.0);

// Seconds per file of one pass of `read` over `files`; what it returns is
// kept, so the reads are not optimised away.
double timeReads(const std::vector<std::string>& files, std::size_t (*read)(const std::string&));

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

// Cases on the tag layer alone (bench_tag.cpp: reading and memory;
// bench_write.cpp: saves).
void caseRead(const Options& opt);
void caseSet(const Options& opt);
void caseSetLength(const Options& opt);
void caseScale(const Options& opt);
void caseFirstSave(const Options& opt);
void caseSession(const Options& opt);
// Ogg Vorbis and Opus: a first save and ten sets of changing length (bench_ogg.cpp).
void caseOggRoom(const Options& opt);
void caseMemory(const Options& opt);
void caseGetTagHandle(const Options& opt);
void casePictures(const Options& opt);
// Our open + seven reads + close through a TagHandle, and TagLib's own;
// both return the sum of the fields' lengths and numbers plus one, 0 when the
// file does not open.
std::size_t readOurs(const std::string& path);
std::size_t readTagLib(const std::string& path);
int childMemory(const std::string& kind, const std::string& dir, int count);
// Writes the corpus's seven fields with TagLib (make_corpus.sh runs this).
int tagFiles(const std::vector<std::string>& files);

// Writes the seven fields to one file with TagLib; false on failure.
bool tagFile(const std::string& path);

// Every key and its values in UTF-8 (the `tags` case, bench_tags.cpp), as
// TagHandle::properties() gives them.
using Tags = std::vector<std::pair<std::string, std::vector<std::string>>>;
void caseTags(const Options& opt);
// TagLib's property map of `ref`'s file, each key and value made UTF-8,
// into `out`; returns the number of keys.
std::size_t tagsTagLib(TagLib::FileRef& ref, Tags& out);
// The keys' and values' bytes.
std::size_t tagsLength(const Tags& tags);

// A folder of `count` copies of the format's base file with a 200 KB front
// cover and (not MP4) a back cover (bench_pictures.cpp); empty on failure.
std::string coverFiles(const Options& opt, const std::string& fmt, int count);

// Cases through the host and the loaded plug-in (bench_host.cpp).
bool hostAvailable();
void caseHostRead(const Options& opt);
void caseHostGet(const Options& opt);
void caseHostTags(const Options& opt);
// Case 14: opening many boxes, memory and sets with a 4 MiB cover.
void caseHeld(const Options& opt);
int childHostMemory(const std::string& dir, int count);

}  // namespace bench
