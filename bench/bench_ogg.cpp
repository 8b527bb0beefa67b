// Case 12: room in Ogg. On Ogg Vorbis and Opus files of 2 MB and 200 MB as
// their encoders made them: a first save, then ten title sets of changing
// length on one open handle, and TagLib doing the same on one open FileRef,
// each set timed and its way told (in place, rewritten, shifted).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "bench.h"
#include "tag/tag_handle.h"

namespace bench {
namespace {

// The first save's title, then ten of changing length.
const std::size_t kTitleLengths[] = {12, 40, 5, 60, 20, 33, 8, 50, 15, 45, 25};
constexpr int kSets = sizeof kTitleLengths / sizeof kTitleLengths[0];

std::string title(int set) {
  std::string t = "Set " + std::to_string(set) + " ";
  t.resize(kTitleLengths[set], static_cast<char>('a' + set));
  return t;
}

enum class Way { InPlace, Shifted, Rewritten, Failed };

const char* wayName(Way w) {
  switch (w) {
    case Way::InPlace:
      return "in place";
    case Way::Shifted:
      return "shifted";
    case Way::Rewritten:
      return "rewritten";
    case Way::Failed:
      return "FAILED";
  }
  return "?";
}

// One set, timed: a new inode is a rewrite; half the file written or more
// in place is a shift of the audio.
double timedSet(const std::string& path, const std::function<bool()>& set, Way& way) {
  const std::uint64_t inode = inodeOf(path);
  const std::uint64_t w0 = bytesWritten();
  bool ok = false;
  const double t = timeOnce([&] { ok = set(); });
  const std::uint64_t written = bytesWritten() - w0;
  way = !ok                           ? Way::Failed
        : inodeOf(path) != inode      ? Way::Rewritten
        : written >= sizeOf(path) / 2 ? Way::Shifted
                                      : Way::InPlace;
  return t;
}

// Pushes what the last set left dirty in the page cache to the disk, outside
// the timing: TagLib's set of a new length leaves up to 200 MB unsynced, and
// our next durable set would otherwise wait for it in its own sync.
void flush(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Evicts the processor's caches, outside the timing: TagLib's set on the
// 200 MB file moves it all through them, which one on the 2 MB file does
// not, so without this each side's set after the other's would start cold
// on the big file only.
void coolCaches() {
  static std::vector<char> buffer(64 * 1024 * 1024);
  static volatile char sink = 0;
  for (std::size_t i = 0; i < buffer.size(); i += 64) buffer[i] = static_cast<char>(buffer[i] + 1);
  sink = sink + buffer[buffer.size() / 2];
}

struct Series {
  std::vector<double> t[2][kSets];  // per side, per set: one time per round
  Way way[2][kSets] = {};           // per side, per set: the way of the last round
  bool ok = true;
};

// `rounds` rounds on fresh copies of `from`; sides alternate which goes
// first, set by set.
Series runSeries(const std::string& from, const std::string& dir, const std::string& ext, int rounds, bool durable) {
  Series s;
  const std::string path[2] = {dir + "/ours." + ext, dir + "/taglib." + ext};
  for (int r = 0; r < rounds && s.ok; ++r) {
    s.ok = copyFile(from, path[0]) && copyFile(from, path[1]);
    sonomark::TagHandle ours;
    ours.setDurable(durable);
    s.ok = s.ok && ours.openFile(path[0].c_str());
    TagLib::FileRef ref(path[1].c_str(), true, TagLib::AudioProperties::Average);
    s.ok = s.ok && !ref.isNull() && ref.tag();
    for (int i = 0; i < kSets && s.ok; ++i) {
      const std::string v = title(i);
      const std::function<bool()> set[2] = {
          [&] { return ours.setText(sonomark::TagField::Title, v.c_str()) == sonomark::TagStatus::Ok; },
          [&] {
            ref.tag()->setTitle(TagLib::String(v, TagLib::String::UTF8));
            return ref.save();
          }};
      auto side = [&](int which) {
        Way w = Way::Failed;
        coolCaches();
        const double t = timedSet(path[which], set[which], w);
        flush(path[which]);
        s.t[which][i].push_back(t);
        s.way[which][i] = w;
        if (w == Way::Failed) s.ok = false;
      };
      const int first = (r + i) % 2;
      side(first);
      side(1 - first);
    }
    ours.closeFile();
  }
  // Both files must hold the last title.
  for (int side = 0; side < 2 && s.ok; ++side) {
    const TagLib::FileRef check(path[side].c_str());
    s.ok = check.tag() && check.tag()->title().to8Bit(true) == title(kSets - 1);
  }
  return s;
}

double medianRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return median(r);
}

// The median over rounds and over sets 1 to 10 (the later sets).
double laterMedian(const Series& s, int side) {
  std::vector<double> all;
  for (int i = 1; i < kSets; ++i) all.insert(all.end(), s.t[side][i].begin(), s.t[side][i].end());
  return median(all);
}

}  // namespace

namespace {

// One codec's rounds on both sizes. Durable: a row per set, then the scale
// row. Syncs off (the work without the disk's waits, which vary with what
// else uses it): the later sets' medians and the scale only.
void runCodec(const Options& opt, const std::string& ext, bool durable) {
  const std::string dir = opt.corpus.workDir("work/ogg-room");
  const std::string codec = ext == "ogg" ? "vorbis" : "opus";
  const std::string mode = durable ? "" : ", syncs off";
  double later[2][2] = {};  // per size, per side
  int oursMoves200 = 0;
  for (const char* size : {"2mb", "200mb"}) {
    const bool big = std::string(size) == "200mb";
    const std::string from = opt.corpus.root + "/ogg/" + size + "." + ext;
    // Each TagLib set of a new length moves 200 MB: fewer rounds there.
    const Series s = runSeries(from, dir, ext, big ? 5 : std::max(5, opt.reps / 3), durable);
    const std::string shown = big ? "200 MB" : "2 MB";
    if (!s.ok) {
      addRow({"12 ogg room" + mode + ", " + shown, codec, "-", "-", "-",
              "a set failed, a file does not hold the last title, or copies cannot be made"});
      return;
    }
    for (int i = 0; i < kSets && durable; ++i) {
      const std::string kase = "12 ogg room, " + shown + (i == 0 ? ": first save" : ": set " + std::to_string(i)) +
                               " (" + std::to_string(kTitleLengths[i]) + " chars)";
      addRow({kase, codec, fmtTime(median(s.t[0][i])), fmtTime(median(s.t[1][i])),
              fmtRatio(medianRatio(s.t[0][i], s.t[1][i])),
              std::string("ours ") + wayName(s.way[0][i]) + ", TagLib " + wayName(s.way[1][i])});
    }
    later[big][0] = laterMedian(s, 0);
    later[big][1] = laterMedian(s, 1);
    int moves = 0;
    for (int i = 0; i < kSets; ++i) moves += s.way[0][i] != Way::InPlace;
    if (big) oursMoves200 = moves;
    if (!durable) {
      addRow({"12 ogg room" + mode + ", " + shown + ": sets 1-10", codec, fmtTime(later[big][0]),
              fmtTime(later[big][1]), fmtRatio(later[big][0] / later[big][1]),
              "median of the later sets; ours moved the audio in " + std::to_string(moves) + " of " +
                  std::to_string(kSets) + " sets"});
    }
  }
  const double scale = later[1][0] / later[0][0];
  addRow({"12 ogg room" + mode + ", later sets 200MB/2MB", codec, fmtRatio(scale), fmtRatio(later[1][1] / later[0][1]),
          "-",
          "ours " + std::to_string(oursMoves200) + " of " + std::to_string(kSets) +
              " sets moved the audio on 200 MB; target <=1 move: " + verdict(oursMoves200 <= 1) +
              "; scale <=1.5: " + verdict(scale <= 1.5)});
}

}  // namespace

void caseOggRoom(const Options& opt) {
  for (const char* ext : {"ogg", "opus"}) {
    if (!opt.wantsFormat(ext)) continue;
    runCodec(opt, ext, true);
    runCodec(opt, ext, false);
  }
}

}  // namespace bench
