// Writing cases: TagHandle saves against TagLib's FileRef saves of the same
// change on twin copies of one file, in the same process. Steady-state sets,
// first saves of files as their tools made them, the 2 MB / 200 MB scale and
// a long session on one box. Reading and memory are in bench_tag.cpp.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

#include "bench.h"
#include "tag/tag_field.h"
#include "tag/tag_handle.h"

namespace bench {
namespace {

using sonomark::TagField;
using sonomark::TagHandle;
using sonomark::TagStatus;

// The corpus's title; the same-length titles have its length, so every
// save fits where the old tag was.
const char* const kTitleStart = "Bench title 0";
const char* const kTitleA = "Bench title A";
const char* const kTitleB = "Bench title B";
// 12 and 40 characters: each set grows or shrinks the tag.
const char* const kTitleShort = "Short title.";
const char* const kTitleLong = "A title that has grown to forty letters.";
static_assert(sizeof "Short title." == 13 && sizeof "A title that has grown to forty letters." == 41);

// Put in every session comment; none may be left in the file after the clear.
const char* const kMarker = "SONOMARK-SESSION-MARK";

// What a writing case sets, in turn, and in which field.
struct Values {
  const char* what;  // for the table
  TagField field;
  std::vector<std::string> cycle;
};

const Values kSameLength{"same length", TagField::Title, {kTitleA, kTitleB}};
const Values kChangingLength{"12/40 chars", TagField::Title, {kTitleShort, kTitleLong}};

std::string fieldOnDisk(const std::string& path, TagField field) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  return ref.tag() ? sonomark::tagFieldInfo(field).getText(*ref.tag()).to8Bit(true) : std::string("?");
}

bool setTagLib(TagLib::FileRef& ref, TagField field, const std::string& value) {
  TagLib::Tag* t = ref.tag();
  if (!t) return false;
  const auto set = sonomark::tagFieldInfo(field).setText;
  set(*t, TagLib::String());
  set(*t, TagLib::String(value, TagLib::String::UTF8));
  return ref.save();
}

// What saves wrote: bytes passed to write, and how many replaced the file.
struct Cost {
  int saves = 0;
  int failures = 0;
  int rewrites = 0;  // the file's inode changed: rewrite and rename
  int shifts = 0;    // same inode, but half the file or more written: the audio moved
  std::uint64_t written = 0;
  std::uint64_t writtenInPlace = 0;  // by the saves that neither rewrote nor shifted
  std::uint64_t size = 0;

  double perSave() const { return saves ? double(written) / saves : 0; }
  double perSaveInPlace() const {
    const int n = saves - rewrites - shifts;
    return n ? double(writtenInPlace) / n : 0;
  }
  bool inPlace() const { return rewrites == 0 && shifts == 0; }
  std::string note() const {
    auto part = [&](int n) {
      return n < saves ? " " + std::to_string(n) + "/" + std::to_string(saves) : std::string();
    };
    std::string how = inPlace() ? "in place" : rewrites ? "rewritten" + part(rewrites) : "shifted" + part(shifts);
    if (rewrites && shifts) how += ", shifted" + part(shifts);
    return how + " " + fmtBytes(perSave()) + "/set";
  }
};

// Runs `save` once, timed, and adds what it wrote to `cost`.
double timedSave(Cost& cost, const std::string& path, const std::function<bool()>& save) {
  const std::uint64_t inode = inodeOf(path);
  const std::uint64_t w0 = bytesWritten();
  bool ok = false;
  const double t = timeOnce([&] { ok = save(); });
  const std::uint64_t written = bytesWritten() - w0;
  cost.size = sizeOf(path);
  cost.written += written;
  ++cost.saves;
  if (!ok) ++cost.failures;
  if (inodeOf(path) != inode) {
    ++cost.rewrites;
  } else if (written >= cost.size / 2) {
    ++cost.shifts;
  } else {
    cost.writtenInPlace += written;
  }
  return t;
}

// One file written over and over by one side, from one open.
struct Writer {
  std::string path;
  const Values* values = nullptr;
  std::unique_ptr<TagHandle> ours;
  std::unique_ptr<TagLib::FileRef> ref;
  Cost cost;
  int next = 0;  // index into values->cycle

  bool open(const std::string& p, bool isOurs, const Values& v, bool durable = true) {
    path = p;
    values = &v;
    if (isOurs) {
      ours = std::make_unique<TagHandle>();
      ours->setDurable(durable);
      return ours->openFile(p.c_str());
    }
    ref = std::make_unique<TagLib::FileRef>(p.c_str(), true, TagLib::AudioProperties::Average);
    return !ref->isNull() && ref->tag();
  }
  const std::string& last() const {
    const std::size_t n = values->cycle.size();
    return values->cycle[(std::size_t(next) + n - 1) % n];
  }
  // One timed save of the next value.
  double set() {
    const std::string& v = values->cycle[std::size_t(next) % values->cycle.size()];
    ++next;
    return timedSave(cost, path, [&] {
      return ours ? ours->setText(values->field, v.c_str()) == TagStatus::Ok : setTagLib(*ref, values->field, v);
    });
  }
  // Closes first: TagLib's own stream may still hold its last write in a
  // stdio buffer after save() returned.
  // Empty when every save succeeded and the file holds the last value.
  std::string closeAndCheck() {
    ours.reset();
    ref.reset();
    std::string bad;
    if (cost.failures) bad += " " + std::to_string(cost.failures) + " saves failed";
    if (fieldOnDisk(path, values->field) != last()) bad += " last value not on disk";
    return bad;
  }
};

// Closes both sides; the failures for the table's note, empty when none.
std::string closeBoth(Writer (&w)[2]) {
  const std::string ours = w[0].closeAndCheck(), tl = w[1].closeAndCheck();
  std::string note;
  if (!ours.empty()) note += "; ours:" + ours + "!";
  if (!tl.empty()) note += "; TagLib:" + tl + "!";
  return note;
}

// A pair of writers on twin copies of `from`; false when either fails.
bool openPair(Writer (&w)[2], const std::string& from, const std::string& dir, const std::string& label,
              const Values& v, bool durable = true) {
  bool ok = true;
  for (int side = 0; side < 2; ++side) {
    const std::string path = dir + "/" + fileName(side == 0 ? "ours" : "taglib", label);
    ok = ok && copyFile(from, path) && w[side].open(path, side == 0, v, durable);
  }
  return ok;
}

// Bytes per set at most twice TagLib's, except where our rewrite replaces
// TagLib's shift of the whole file: those saves are compared by count, the
// others by bytes.
std::string bytesVerdict(const Cost& ours, const Cost& tl) {
  const bool met = ours.written <= 2 * tl.written || (ours.rewrites + ours.shifts <= tl.shifts + tl.rewrites &&
                                                      ours.perSaveInPlace() <= 2 * tl.perSaveInPlace());
  return std::string(tl.shifts ? "bytes <=2x, whole-file saves aside: " : "bytes <=2x: ") + verdict(met);
}

std::string costNote(const Cost& ours, const Cost& tl) { return "ours " + ours.note() + ", TagLib " + tl.note(); }

// Later sets of `v` on twin copies of `from`: one untimed set each (the
// first may change the layout), then `reps` timed rounds.
struct Later {
  Paired p;
  Cost ours, tl;
  std::string bad;  // closeBoth's note
};

Later laterSets(Writer (&w)[2], int reps) {
  Later out;
  w[0].set();
  w[1].set();
  const bool bothInPlace = w[0].cost.inPlace() && w[1].cost.inPlace();
  // A save that moves the audio of a big file costs a copy of it: a few rounds do.
  if (!bothInPlace && w[0].cost.size > 50'000'000) reps = 3;
  for (Writer& x : w) x.cost = Cost{};
  out.p = interleave(
      reps, [&] { return w[0].set(); }, [&] { return w[1].set(); });
  out.ours = w[0].cost;
  out.tl = w[1].cost;
  out.bad = closeBoth(w);
  return out;
}

// The first save of a file as its tool made it, on a fresh copy each round:
// open the path, set the title, save, close. Both sides as a user's first
// edit does it; the copy is made before the clock starts.
struct First {
  Paired p;
  Cost ours, tl;
  bool ok = true;
};

First firstSaves(const std::string& from, const std::string& dir, const std::string& label, int reps,
                 bool durable = true) {
  First out;
  const std::string paths[2] = {dir + "/" + fileName("first-ours", label), dir + "/" + fileName("first-taglib", label)};
  auto round = [&](int side) {
    const std::string& path = paths[side];
    if (!copyFile(from, path)) {
      out.ok = false;
      return 0.0;
    }
    Cost& cost = side == 0 ? out.ours : out.tl;
    const double t = timedSave(cost, path, [&] {
      if (side == 0) {
        TagHandle h;
        h.setDurable(durable);
        return h.openFile(path.c_str()) && h.setText(TagField::Title, kTitleA) == TagStatus::Ok;
      }
      TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
      if (!ref.tag()) return false;
      ref.tag()->setTitle(kTitleA);
      return ref.save();
    });
    out.ok = out.ok && fieldOnDisk(path, TagField::Title) == kTitleA;
    return t;
  };
  out.p = interleave(
      reps, [&] { return round(0); }, [&] { return round(1); });
  out.ok = out.ok && out.ours.failures == 0 && out.tl.failures == 0;
  for (const std::string& p : paths) std::remove(p.c_str());
  return out;
}

std::string failNote(bool ok) { return ok ? "" : "; saves failed or did not read back!"; }

// Steady-state sets of `v` on copies of the tagged 30 s file of every label.
// TagLib syncs nothing, so the time target is taken with our syncs off; the
// durable rows beside them show what the syncs cost.
void runSets(const Options& opt, const std::string& kase, const Values& v, bool durable) {
  const std::string dir = opt.corpus.workDir("work/set");
  for (const std::string& label : labels()) {
    if (!opt.wantsFormat(label)) continue;
    Writer w[2];
    if (!openPair(w, opt.corpus.base(label), dir, label, v, durable)) {
      addRow({kase, label, "-", "-", "-", "cannot prepare copies"});
      continue;
    }
    const Later l = laterSets(w, opt.reps * 4 + 1);
    addRow({kase, label, fmtTime(l.p.a), fmtTime(l.p.b), fmtRatio(l.p.ratio),
            costNote(l.ours, l.tl) + "; time <=1.15: " + verdict(l.p.ratio <= 1.15) + "; " +
                bytesVerdict(l.ours, l.tl) + l.bad});
  }
}

// The copies the later sets of case 4 write, kept between runs: each size as
// made, then tagged by TagLib. Remade when the big files were.
bool prepareBig(const Options& opt, const std::string& dir, const std::string& label, const std::string& size,
                std::string (&paths)[2]) {
  for (int side = 0; side < 2; ++side) {
    paths[side] = dir + "/" + fileName(std::string(side == 0 ? "ours-" : "taglib-") + size, label);
    if (fieldOnDisk(paths[side], TagField::Artist) == "Bench Artist") continue;
    if (!copyFile(opt.corpus.big(label, size), paths[side]) || !tagFile(paths[side])) return false;
  }
  return true;
}

std::string readStamp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

bool tagFile(const std::string& path) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  TagLib::Tag* t = ref.tag();
  if (!t) return false;
  t->setTitle(kTitleStart);
  t->setArtist("Bench Artist");
  t->setAlbum("Bench Album");
  t->setComment("Bench comment");
  t->setGenre("Ambient");
  t->setYear(2024);
  t->setTrack(7);
  return ref.save();
}

int tagFiles(const std::vector<std::string>& files) {
  int bad = 0;
  for (const std::string& f : files) {
    if (!tagFile(f)) {
      std::fprintf(stderr, "tag: cannot tag %s\n", f.c_str());
      ++bad;
    }
  }
  return bad ? 1 : 0;
}

void caseSet(const Options& opt) {
  runSets(opt, "3 set title, same length, syncs off", kSameLength, false);
  runSets(opt, "3 set title, same length, durable", kSameLength, true);
}

void caseSetLength(const Options& opt) {
  runSets(opt, "7 set title, 12/40 chars, syncs off", kChangingLength, false);
  runSets(opt, "7 set title, 12/40 chars, durable", kChangingLength, true);
}

// As the sets: the target with our syncs off, the durable default beside it
// (a rewrite syncs its copy either way, before it replaces the file).
void caseFirstSave(const Options& opt) {
  const std::string dir = opt.corpus.workDir("work/first");
  for (const bool durable : {false, true}) {
    for (const std::string& label : labels()) {
      if (!opt.wantsFormat(label)) continue;
      const First f = firstSaves(opt.corpus.made(label), dir, label, opt.reps, durable);
      addRow({durable ? "8 first save (open+set+close), durable" : "8 first save (open+set+close), syncs off", label,
              fmtTime(f.p.a), fmtTime(f.p.b), fmtRatio(f.p.ratio),
              costNote(f.ours, f.tl) + "; time <=1.00: " + verdict(f.p.ratio <= 1.0) + "; " +
                  bytesVerdict(f.ours, f.tl) + failNote(f.ok)});
    }
  }
}

namespace {

const char* const kBigSizes[2] = {"2mb", "200mb"};
const char* const kBigShown[2] = {"2 MB", "200 MB"};

// The work copies follow the big files: remade when those were.
void forgetStaleWorkCopies(const Options& opt, const std::string& dir) {
  const std::string stamp = readStamp(opt.corpus.root + "/big/.stamp");
  if (readStamp(dir + "/.stamp") != stamp) {
    for (const std::string& f : listFiles(dir)) std::remove(f.c_str());
    std::ofstream(dir + "/.stamp") << stamp;
  }
}

// The 200 MB / 2 MB row of one kind of set, from its rows per size.
void addScaleRow(const std::string& label, const std::string& what, const Paired (&p)[2], const Cost& tl200, bool ok) {
  const double oursScale = p[1].a / p[0].a, tlScale = p[1].b / p[0].b;
  std::string note = tl200.inPlace() ? "TagLib's cost does not grow; ours <=1.5: " + verdict(oursScale <= 1.5)
                                     : "no target: TagLib moves the audio";
  addRow({"4 scale 200MB/2MB, " + what, label, fmtRatio(oursScale), fmtRatio(tlScale), "-", note + failNote(ok)});
}

void scaleFirstSaves(const Options& opt, const std::string& dir, const std::string& label) {
  First f[2];
  Paired p[2];
  for (int s = 0; s < 2; ++s) {
    // A round on the big file copies 200 MB twice, and twice more when the
    // saves move the audio: more rounds only where the saves are cheap.
    const int reps = s == 0 ? opt.reps : f[0].tl.inPlace() ? std::max(3, opt.reps / 3) : 3;
    f[s] = firstSaves(opt.corpus.big(label, kBigSizes[s]), dir, label, reps, false);
    p[s] = f[s].p;
    addRow({std::string("4 first save, ") + kBigShown[s], label, fmtTime(p[s].a), fmtTime(p[s].b), fmtRatio(p[s].ratio),
            fmtBytes(double(sizeOf(opt.corpus.big(label, kBigSizes[s])))) + "; " + costNote(f[s].ours, f[s].tl) +
                "; time <=1.00: " + verdict(p[s].ratio <= 1.0) + "; " + bytesVerdict(f[s].ours, f[s].tl) +
                failNote(f[s].ok)});
  }
  addScaleRow(label, "first save", p, f[1].tl, f[0].ok && f[1].ok);
}

void scaleLaterSets(const Options& opt, const std::string& dir, const std::string& label, const Values& v) {
  Later l[2];
  Paired p[2];
  bool ok = true;
  for (int s = 0; s < 2 && ok; ++s) {
    std::string paths[2];
    Writer w[2];
    ok = prepareBig(opt, dir, label, kBigSizes[s], paths) && w[0].open(paths[0], true, v, false) &&
         w[1].open(paths[1], false, v);
    if (!ok) break;
    l[s] = laterSets(w, opt.reps * 2 + 1);
    p[s] = l[s].p;
    addRow({std::string("4 later set ") + v.what + ", " + kBigShown[s], label, fmtTime(p[s].a), fmtTime(p[s].b),
            fmtRatio(p[s].ratio),
            costNote(l[s].ours, l[s].tl) + "; time <=1.15: " + verdict(p[s].ratio <= 1.15) + "; " +
                bytesVerdict(l[s].ours, l[s].tl) + l[s].bad});
  }
  if (!ok) {
    addRow({"4 scale 200MB/2MB", label, "-", "-", "-", "cannot prepare big copies"});
    return;
  }
  addScaleRow(label, std::string("later ") + v.what, p, l[1].tl, l[0].bad.empty() && l[1].bad.empty());
}

}  // namespace

// Per label: rows per size, then the 200 MB / 2 MB scale row, for first
// saves and for each kind of later set. With our syncs off, as the targets
// are taken (cases 3, 7 and 8 show the durable sets beside them).
void caseScale(const Options& opt) {
  const std::string dir = opt.corpus.workDir("work-big");
  forgetStaleWorkCopies(opt, dir);
  for (const std::string& label : labels()) {
    if (!opt.wantsFormat(label)) continue;
    scaleFirstSaves(opt, dir, label);
    for (const Values* v : {&kSameLength, &kChangingLength}) scaleLaterSets(opt, dir, label, *v);
  }
}

namespace {

// Occurrences of `needle` in the file's bytes.
int countInFile(const std::string& path, const std::string& needle) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  int n = 0;
  for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) ++n;
  return n;
}

// 50 comments of 2 KiB and 4 KiB in turn, each numbered and marked, then
// the clear.
Values sessionValues() {
  Values v{"session", TagField::Comment, {}};
  for (int i = 0; i < 50; ++i) {
    std::string c = std::string(kMarker) + " " + std::to_string(i) + " ";
    const std::size_t size = i % 2 ? 4096 : 2048;
    while (c.size() < size) c += "comment text of set " + std::to_string(i) + ". ";
    c.resize(size);
    v.cycle.push_back(c);
  }
  v.cycle.push_back("");
  return v;
}

}  // namespace

// As the sets: the target with our syncs off, the durable default beside it.
void caseSession(const Options& opt) {
  const std::string dir = opt.corpus.workDir("work/session");
  const Values v = sessionValues();
  const int sets = int(v.cycle.size());
  for (const bool durable : {false, true}) {
    const std::string kase =
        durable ? "9 session: 50 sets + clear (per set), durable" : "9 session: 50 sets + clear (per set), syncs off";
    for (const std::string& label : labels()) {
      if (!opt.wantsFormat(label)) continue;
      Writer w[2];
      if (!openPair(w, opt.corpus.base(label), dir, label, v, durable)) {
        addRow({kase, label, "-", "-", "-", "cannot prepare copies"});
        continue;
      }
      // Alternating rounds over the session itself: round i is set i on each side.
      double total[2] = {};
      const Paired p = interleave(
          sets,
          [&] {
            const double t = w[0].set();
            total[0] += t;
            return t;
          },
          [&] {
            const double t = w[1].set();
            total[1] += t;
            return t;
          });
      const std::string bad = closeBoth(w);
      // The size one save of the same final fields gives on a fresh copy.
      const std::string fresh = dir + "/" + fileName("fresh", label);
      std::uint64_t freshSize = 0;
      if (copyFile(opt.corpus.base(label), fresh)) {
        {
          TagLib::FileRef ref(fresh.c_str(), true, TagLib::AudioProperties::Average);
          if (ref.tag()) {
            ref.tag()->setComment(TagLib::String());
            ref.save();
          }
        }
        freshSize = sizeOf(fresh);
      }
      const double grown = double(sizeOf(w[0].path)) - double(freshSize);
      const int leftOurs = countInFile(w[0].path, kMarker), leftTl = countInFile(w[1].path, kMarker);
      addRow({kase, label, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio),
              costNote(w[0].cost, w[1].cost) + "; mean " + fmtTime(total[0] / sets) + " vs " +
                  fmtTime(total[1] / sets) + "; final size ours " + std::to_string(sizeOf(w[0].path)) + " B, TagLib " +
                  std::to_string(sizeOf(w[1].path)) + " B, one fresh save " + std::to_string(freshSize) + " B (ours " +
                  (grown >= 0 ? "+" : "") + fmtBytes(grown) + "); old comments left: ours " + std::to_string(leftOurs) +
                  ", TagLib " + std::to_string(leftTl) + "; time <=1.15: " + verdict(p.ratio <= 1.15) + "; " +
                  bytesVerdict(w[0].cost, w[1].cost) + bad});
      std::remove(fresh.c_str());
    }
  }
}

}  // namespace bench
