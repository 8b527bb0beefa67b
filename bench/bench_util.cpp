// Timing, the table, process statistics from /proc, file copies and children.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench.h"

namespace bench {
namespace {

// One list for the whole process, created on first use: addRow appends to it and printTable reads
// it.
std::vector<Row>& rows() {
  static std::vector<Row> r;
  return r;
}

// The result is cut at 63 characters, enough for the short number cells built here. The attribute
// makes the compiler check the arguments against the format string.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
  char buf[64];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

}  // namespace

const std::vector<std::string>& formats() {
  static const std::vector<std::string> f = {"mp3", "flac", "ogg", "m4a", "wav"};
  return f;
}

const std::vector<std::string>& labels() {
  static const std::vector<std::string> l = {"mp3", "flac", "ogg", "m4a", "m4a-tail", "wav", "wav-info", "wav-bext"};
  return l;
}

// "m4a-tail" gives "m4a". Without a dash find returns npos, so substr keeps the whole label.
std::string extOf(const std::string& label) { return label.substr(0, label.find('-')); }

// The variant moves from the label into the stem so the file keeps a real extension: "tone30" with
// "m4a-tail" gives "tone30-tail.m4a", with "mp3" "tone30.mp3".
std::string fileName(const std::string& stem, const std::string& label) {
  const std::size_t dash = label.find('-');
  if (dash == std::string::npos) return stem + "." + label;
  return stem + label.substr(dash) + "." + label.substr(0, dash);
}

// A directory that is missing or cannot be opened gives an empty list, which callers take as
// nothing to run. Sorted because directory order is unspecified, and runs must pick the same files
// in the same order.
std::vector<std::string> listFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Corpus::readFiles(const std::string& label) const {
  return listFiles(root + "/read/" + label);
}

std::string Corpus::base(const std::string& label) const { return root + "/base/" + fileName("tone30", label); }

std::string Corpus::made(const std::string& label) const { return root + "/made/" + fileName("tone30", label); }

std::string Corpus::big(const std::string& label, const std::string& size) const {
  return root + "/big/" + fileName(size, label);
}

std::string Corpus::workDir(const std::string& name) const {
  const std::string dir = root + "/" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

bool Options::wants(int c) const { return cases.empty() || std::find(cases.begin(), cases.end(), c) != cases.end(); }

// Asking for "m4a" also selects "m4a-tail", but asking for "wav-info" selects that label alone,
// not plain "wav". Nothing asked selects everything.
bool Options::wantsFormat(const std::string& label) const {
  auto asked = [&](const std::string& x) { return std::find(only.begin(), only.end(), x) != only.end(); };
  return only.empty() || asked(label) || asked(extOf(label));
}

void addRow(Row row) {
  // Progress goes to stderr, leaving stdout to the table. It must be printed before the move below
  // empties the row.
  std::fprintf(stderr, "  %-34s %-5s %12s %12s %7s  %s\n", row.kase.c_str(), row.format.c_str(), row.ours.c_str(),
               row.taglib.c_str(), row.ratio.c_str(), row.note.c_str());
  rows().push_back(std::move(row));
}

void printTable() {
  // A copy, so the header put in front for measuring and printing never enters the stored rows.
  std::vector<Row> all = rows();
  all.insert(all.begin(), Row{"case", "fmt", "ours", "TagLib", "ratio", "note"});
  std::size_t w[5] = {};
  for (const Row& r : all) {
    w[0] = std::max(w[0], r.kase.size());
    w[1] = std::max(w[1], r.format.size());
    w[2] = std::max(w[2], r.ours.size());
    w[3] = std::max(w[3], r.taglib.size());
    w[4] = std::max(w[4], r.ratio.size());
  }
  auto line = [&](const Row& r) {
    std::printf("| %-*s | %-*s | %*s | %*s | %*s | %s |\n", int(w[0]), r.kase.c_str(), int(w[1]), r.format.c_str(),
                int(w[2]), r.ours.c_str(), int(w[3]), r.taglib.c_str(), int(w[4]), r.ratio.c_str(), r.note.c_str());
  };
  line(all[0]);
  // Left-aligned columns get w + 2 dashes for the cell's two spaces; right-aligned ones get w + 1
  // and a colon, the same width.
  std::printf("|%s|%s|%s:|%s:|%s:|---|\n", std::string(w[0] + 2, '-').c_str(), std::string(w[1] + 2, '-').c_str(),
              std::string(w[2] + 1, '-').c_str(), std::string(w[3] + 1, '-').c_str(),
              std::string(w[4] + 1, '-').c_str());
  for (std::size_t i = 1; i < all.size(); ++i) line(all[i]);
  std::fflush(stdout);
}

// Seconds per unit of work: 20000 gets that take 2 ms in total, with `per` 20000, give 100 ns.
double timeOnce(const std::function<void()>& work, double per) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() / per;
}

double timeReads(const std::vector<std::string>& files, std::size_t (*read)(const std::string&)) {
  static volatile std::size_t sink = 0;
  return timeOnce(
      [&] {
        for (const auto& f : files) sink = sink + read(f);
      },
      double(files.size()));
}

// Takes a copy because it sorts. An even count averages the middle two: 1, 2, 3, 10 gives 2.5.
// Empty input gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Calls each side exactly `reps` times, which callers that step through a list of values rely on.
// The side that goes first alternates, so neither always gains from a warm cache or suffers from
// drift.
Paired interleave(int reps, const std::function<double()>& a, const std::function<double()>& b) {
  std::vector<double> as, bs, rs;
  for (int i = 0; i < reps; ++i) {
    double ta, tb;
    if (i % 2 == 0) {
      ta = a();
      tb = b();
    } else {
      tb = b();
      ta = a();
    }
    as.push_back(ta);
    bs.push_back(tb);
    if (tb > 0) rs.push_back(ta / tb);
  }
  // The ratio is the median of the per-round ratios, not the quotient of the two medians. With a =
  // 1, 2, 9 and b = 1, 4, 3 the rounds give 1, 0.5 and 3, so the ratio is 1, while the medians 2
  // and 3 would give 0.667.
  return {median(as), median(bs), median(rs)};
}

std::string fmtTime(double s) {
  if (s < 1e-6) return format("%.0f ns", s * 1e9);
  if (s < 1e-3) return format("%.1f us", s * 1e6);
  if (s < 1) return format("%.2f ms", s * 1e3);
  return format("%.2f s", s);
}

std::string fmtBytes(double b) {
  // The absolute value matters because callers also pass differences: minus 2 MiB must print as
  // "-2.00 MiB", not in KiB.
  if (std::abs(b) < 1024 * 1024) return format("%.1f KiB", b / 1024);
  return format("%.2f MiB", b / (1024 * 1024));
}

std::string fmtRatio(double r) { return format("%.3f", r); }

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

// wchar counts bytes passed to write calls by the whole process, whether or not they reached the
// disk. Callers take the difference around one save, so nothing else may write in between.
std::uint64_t bytesWritten() {
  std::ifstream in("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// statm counts in pages and resident is its second field; the first is read only to get past it.
std::uint64_t residentBytes() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// 0 stands for a failed stat. A save that renames a new file over the old one shows up as a
// changed inode.
std::uint64_t inodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

std::uint64_t sizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool copyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  // Syncing here gets the copy's own write-back done before a timed save starts, so that save does
  // not pay for it.
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Runs this same executable again with `args` and collects its stdout, so a memory figure starts
// from a fresh heap. True only when the child exits normally with 0; death by a signal counts as
// failure.
bool runChild(const std::vector<std::string>& args, std::string& out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // execv wants a null-terminated array of non-const pointers. They point into `args`, which
    // lives until exec replaces the process. If exec fails, _exit leaves without flushing stdio
    // buffers inherited from the parent.
    std::vector<char*> argv;
    static char self[] = "sonomark_bench";
    argv.push_back(self);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end is closed by now, otherwise read would never see the end of the output.
  // Reading to the end comes before waitpid, since a child blocked on a full pipe would never
  // exit.
  char buf[512];
  ssize_t n;
  out.clear();
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void printMachine(const Options& opt) {
  std::string cpu = "?";
  std::ifstream info("/proc/cpuinfo");
  for (std::string l; std::getline(info, l);) {
    // The first CPU's entry is enough. The value starts two characters after the colon, past the
    // space; the name stays "?" when no line matches.
    if (l.rfind("model name", 0) == 0) {
      cpu = l.substr(l.find(':') + 2);
      break;
    }
  }
  struct statfs fs;
  // The file system is shown because the cost of syncs and copies depends on it.
  char kind[32] = "?";
  if (::statfs(opt.corpus.root.c_str(), &fs) == 0) {
    const auto t = static_cast<unsigned long>(fs.f_type);
    if (t == 0x01021994)
      std::snprintf(kind, sizeof kind, "tmpfs");
    else if (t == 0xEF53)
      std::snprintf(kind, sizeof kind, "ext4");
    else
      std::snprintf(kind, sizeof kind, "fs type 0x%lx", t);
  }
  struct rlimit lim;
  ::getrlimit(RLIMIT_NOFILE, &lim);
  std::printf("machine: %ld CPUs, %s; corpus %s on %s; open-file limit %llu; %d repetitions\n",
              ::sysconf(_SC_NPROCESSORS_ONLN), cpu.c_str(), opt.corpus.root.c_str(), kind,
              static_cast<unsigned long long>(lim.rlim_cur), opt.reps);
  std::fflush(stdout);
}

}  // namespace bench
