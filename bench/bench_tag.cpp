// Cases on the tag layer: TagHandle against TagLib's FileRef doing the same
// work on the same files in the same process.
#include <cstdio>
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

const char* const kTitleStart = "Bench title 0";
const char* const kTitleA = "Bench title A";
const char* const kTitleB = "Bench title B";

namespace {

using sonomark::FieldKind;
using sonomark::TagField;
using sonomark::TagHandle;
using sonomark::TagStatus;

volatile std::size_t g_sink = 0;  // keeps the reads from being optimised away

}  // namespace

// Sum of the seven fields' lengths and numbers: equal for both sides when
// both read the same values. 0 when the file did not open.
std::size_t readOurs(const std::string& path) {
  TagHandle h;
  if (!h.openFile(path.c_str())) return 0;
  std::size_t sum = 1;
  std::string text;
  for (const sonomark::TagFieldInfo& row : sonomark::tagFields()) {
    if (row.kind == FieldKind::Text) {
      h.getText(row.field, text);
      sum += text.size();
    } else {
      std::uint32_t n = 0;
      h.getNumber(row.field, n);
      sum += n;
    }
  }
  h.closeFile();
  return sum;
}

std::size_t readTagLib(const std::string& path) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  const TagLib::Tag* t = ref.tag();
  if (!t) return 0;
  std::size_t sum = 1;
  sum += t->title().to8Bit(true).size();
  sum += t->artist().to8Bit(true).size();
  sum += t->album().to8Bit(true).size();
  sum += t->comment().to8Bit(true).size();
  sum += t->genre().to8Bit(true).size();
  sum += t->year();
  sum += t->track();
  return sum;
}

namespace {

bool setOurs(TagHandle& h, const char* title) { return h.setText(TagField::Title, title) == TagStatus::Ok; }

bool setTagLib(TagLib::FileRef& ref, const char* title) {
  TagLib::Tag* t = ref.tag();
  if (!t) return false;
  t->setTitle(TagLib::String());
  t->setTitle(TagLib::String(title, TagLib::String::UTF8));
  return ref.save();
}

std::string titleOnDisk(const std::string& path) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  return ref.tag() ? ref.tag()->title().to8Bit(true) : std::string("?");
}

// One file being written over and over by one side, with what it cost.
struct Writer {
  std::string path;
  std::unique_ptr<TagHandle> ours;
  std::unique_ptr<TagLib::FileRef> ref;
  int saves = 0;
  int failures = 0;
  std::uint64_t written = 0;
  std::uint64_t inode = 0;
  bool moved = false;  // the file was replaced (rewrite + rename)

  bool open(const std::string& p, bool isOurs) {
    path = p;
    inode = inodeOf(p);
    if (isOurs) {
      ours = std::make_unique<TagHandle>();
      return ours->openFile(p.c_str());
    }
    ref = std::make_unique<TagLib::FileRef>(p.c_str(), true, TagLib::AudioProperties::Average);
    return !ref->isNull() && ref->tag();
  }
  // One timed save of the next alternating title.
  double set() {
    const char* title = saves % 2 ? kTitleB : kTitleA;
    bool ok = false;
    const std::uint64_t w0 = bytesWritten();
    const double t = timeOnce([&] { ok = ours ? setOurs(*ours, title) : setTagLib(*ref, title); });
    written += bytesWritten() - w0;
    ++saves;
    if (!ok) ++failures;
    if (inodeOf(path) != inode) moved = true;
    return t;
  }
  void resetCounts() {
    saves = saves % 2;  // keep the alternation going
    failures = 0;
    written = 0;
    moved = false;
    inode = inodeOf(path);
  }
  double writtenPerSave(int n) const { return n ? double(written) / n : 0; }
  bool inPlace(int n) const { return !moved && writtenPerSave(n) < double(sizeOf(path)) / 2; }
  // Closes first: TagLib's own stream may still hold its last write in a
  // stdio buffer after save() returned.
  bool closeAndCheck() {
    ours.reset();
    ref.reset();
    return failures == 0 && titleOnDisk(path) == ((saves - 1) % 2 ? kTitleB : kTitleA);
  }
};

std::string placeNote(const Writer& w, int n) {
  return std::string(w.inPlace(n) ? "in place" : (w.moved ? "rewritten+renamed" : "shifted")) + " " +
         fmtBytes(w.writtenPerSave(n)) + "/save";
}

}  // namespace

int tagFiles(const std::vector<std::string>& files) {
  int bad = 0;
  for (const std::string& f : files) {
    TagLib::FileRef ref(f.c_str(), true, TagLib::AudioProperties::Average);
    TagLib::Tag* t = ref.tag();
    if (!t) {
      std::fprintf(stderr, "tag: cannot open %s\n", f.c_str());
      ++bad;
      continue;
    }
    t->setTitle(kTitleStart);
    t->setArtist("Bench Artist");
    t->setAlbum("Bench Album");
    t->setComment("Bench comment");
    t->setGenre("Ambient");
    t->setYear(2024);
    t->setTrack(7);
    if (!ref.save()) {
      std::fprintf(stderr, "tag: cannot save %s\n", f.c_str());
      ++bad;
    }
  }
  return bad ? 1 : 0;
}

void caseRead(const Options& opt) {
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    const std::vector<std::string> files = opt.corpus.readFiles(fmt);
    if (files.empty()) {
      addRow({"1 open+read 7+close", fmt, "-", "-", "-", "no corpus files"});
      continue;
    }
    int mismatched = 0;
    for (const std::string& f : files) {
      const std::size_t a = readOurs(f), b = readTagLib(f);
      if (a == 0 || a != b) ++mismatched;
    }
    const double n = double(files.size());
    auto ours = [&] {
      return timeOnce([&] { for (const auto& f : files) g_sink = g_sink + readOurs(f); }, n);
    };
    auto tl = [&] {
      return timeOnce([&] { for (const auto& f : files) g_sink = g_sink + readTagLib(f); }, n);
    };
    const Paired p = interleave(opt.reps, ours, tl);
    std::string note = std::to_string(files.size()) + " files; target <=1.05: " + verdict(p.ratio <= 1.05);
    if (mismatched) note += "; " + std::to_string(mismatched) + " files read differently!";
    addRow({"1 open+read 7+close", fmt, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio), note});
  }
}

void caseSet(const Options& opt) {
  const std::string dir = opt.corpus.workDir("work/set");
  const int reps = opt.reps * 4 + 1;
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    const std::string oursPath = dir + "/ours." + fmt, tlPath = dir + "/taglib." + fmt;
    Writer ours, tl;
    if (!copyFile(opt.corpus.base(fmt), oursPath) || !copyFile(opt.corpus.base(fmt), tlPath) ||
        !ours.open(oursPath, true) || !tl.open(tlPath, false)) {
      addRow({"3 set title (one save)", fmt, "-", "-", "-", "cannot prepare copies"});
      continue;
    }
    ours.set();  // the first save may change the layout; time the steady state
    tl.set();
    ours.resetCounts();
    tl.resetCounts();
    const Paired p = interleave(reps, [&] { return ours.set(); }, [&] { return tl.set(); });
    std::string note = "ours " + placeNote(ours, reps) + ", TagLib " + placeNote(tl, reps) +
                       "; target <=1.15: " + verdict(p.ratio <= 1.15);
    if (!ours.closeAndCheck() || !tl.closeAndCheck()) {
      note += "; saves failed or did not read back!";
    }
    addRow({"3 set title (one save)", fmt, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio), note});
  }
}

void caseScale(const Options& opt) {
  const std::string dir = opt.corpus.workDir("work-big");
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    // ours/TagLib on the 2 MB file, then on the 200 MB file.
    Writer w[2][2];
    const char* sizes[2] = {"2mb", "200mb"};
    bool ready = true;
    for (int s = 0; s < 2 && ready; ++s) {
      const std::string orig = opt.corpus.big(fmt, sizes[s]);
      for (int side = 0; side < 2 && ready; ++side) {
        const std::string path = dir + "/" + (side == 0 ? "ours-" : "taglib-") + sizes[s] + "." + fmt;
        // The copies are kept between runs: the saves change only the title,
        // to a value of the same length.
        if (sizeOf(path) != sizeOf(orig) || titleOnDisk(path) == "?") ready = copyFile(orig, path);
        ready = ready && w[s][side].open(path, side == 0);
      }
    }
    if (!ready) {
      addRow({"4 scale 200MB/2MB", fmt, "-", "-", "-", "cannot prepare big copies"});
      continue;
    }
    for (auto& bySize : w) {
      for (Writer& x : bySize) x.set();
    }
    // A save that moves the audio rewrites the whole file: a few rounds do.
    bool allInPlace = true;
    for (auto& bySize : w) {
      for (Writer& x : bySize) allInPlace = allInPlace && x.inPlace(1);
    }
    const int reps = allInPlace ? opt.reps * 2 + 1 : 3;
    for (auto& bySize : w) {
      for (Writer& x : bySize) x.resetCounts();
    }
    Paired p[2];
    for (int s = 0; s < 2; ++s) {
      p[s] = interleave(reps, [&] { return w[s][0].set(); }, [&] { return w[s][1].set(); });
    }
    const double oursScale = p[1].a / p[0].a, tlScale = p[1].b / p[0].b;
    for (int s = 0; s < 2; ++s) {
      const std::string mb = s == 0 ? "2 MB" : "200 MB";
      addRow({"4 set title, " + mb + " file", fmt, fmtTime(p[s].a), fmtTime(p[s].b), fmtRatio(p[s].ratio),
              fmtBytes(double(sizeOf(w[s][0].path))) + "; ours " + placeNote(w[s][0], reps) + ", TagLib " +
                  placeNote(w[s][1], reps)});
    }
    const bool tlInPlace = w[1][1].inPlace(reps) && w[0][1].inPlace(reps);
    std::string note = std::string("TagLib writes ") + (tlInPlace ? "in place" : "NOT in place") + ", ours " +
                       (w[1][0].inPlace(reps) ? "in place" : "NOT in place");
    if (tlInPlace) {
      note += "; target ours <=1.5 and <= TagLib+0.2: " + verdict(oursScale <= 1.5 && oursScale <= tlScale + 0.2);
    } else {
      note += "; no target (TagLib moves the audio)";
    }
    int failures = 0;
    for (auto& bySize : w) {
      for (Writer& x : bySize) failures += x.closeAndCheck() ? 0 : 1;
    }
    if (failures) note += "; saves failed or did not read back!";
    addRow({"4 scale 200MB/2MB (time ratio)", fmt, fmtRatio(oursScale), fmtRatio(tlScale), "-", note});
  }
}

int childMemory(const std::string& kind, const std::string& dir, int count) {
  const std::vector<std::string> files = listFiles(dir);
  if (files.empty()) return 1;
  std::vector<std::unique_ptr<TagHandle>> handles;
  std::vector<std::unique_ptr<TagLib::FileRef>> refs;
  handles.reserve(count);
  refs.reserve(count);
  // One open and close first, so code and one-time tables count in the baseline.
  if (kind == "ours") {
    TagHandle h;
    if (!h.openFile(files[0].c_str())) return 1;
  } else {
    TagLib::FileRef r(files[0].c_str(), true, TagLib::AudioProperties::Average);
    if (r.isNull()) return 1;
  }
  const std::uint64_t before = residentBytes();
  for (int i = 0; i < count; ++i) {
    const std::string& f = files[std::size_t(i) % files.size()];
    if (kind == "ours") {
      handles.push_back(std::make_unique<TagHandle>());
      if (!handles.back()->openFile(f.c_str())) return 1;
    } else {
      refs.push_back(std::make_unique<TagLib::FileRef>(f.c_str(), true, TagLib::AudioProperties::Average));
      if (refs.back()->isNull()) return 1;
    }
  }
  const std::uint64_t after = residentBytes();
  std::printf("%.1f\n", (double(after) - double(before)) / count);
  return 0;
}

namespace {

// Median bytes per box of three child runs; negative on failure.
double perBox(const std::string& kind, const std::string& dir, int count) {
  std::vector<double> v;
  for (int i = 0; i < 3; ++i) {
    std::string out;
    if (!runChild({"--child-memory", kind, dir, std::to_string(count)}, out)) return -1;
    v.push_back(std::stod(out));
  }
  return median(v);
}

}  // namespace

void caseMemory(const Options& opt) {
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    const std::string dir = opt.corpus.root + "/read/" + fmt;
    const double tl = perBox("taglib", dir, opt.boxes);
    const double ours = perBox("ours", dir, opt.boxes);
    const std::string boxes = std::to_string(opt.boxes);
    if (tl < 0 || ours < 0) {
      addRow({"5 RSS per open file, " + boxes + " open", fmt, "-", "-", "-", "child failed"});
      continue;
    }
    addRow({"5 RSS per open TagHandle, " + boxes + " open", fmt, fmtBytes(ours), fmtBytes(tl), fmtRatio(ours / tl),
            "+" + fmtBytes(ours - tl) + " per box; target <= +16 KiB: " + verdict(ours - tl <= 16 * 1024)});
    if (hostAvailable()) {
      const double host = perBox("host", dir, opt.boxes);
      if (host >= 0) {
        addRow({"5 RSS per open host box, " + boxes + " open", fmt, fmtBytes(host), fmtBytes(tl),
                fmtRatio(host / tl), "+" + fmtBytes(host - tl) + " per box (box record, outlet, handle)"});
      }
    }
  }
}

void caseGetTagHandle(const Options& opt) {
  const int gets = 20000;
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    const std::string path = opt.corpus.base(fmt);
    TagHandle h;
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!h.openFile(path.c_str()) || !ref.tag()) continue;
    std::string text;
    const Paired p = interleave(
        opt.reps,
        [&] {
          return timeOnce([&] {
            for (int i = 0; i < gets; ++i) {
              h.getText(TagField::Title, text);
              g_sink = g_sink + text.size();
            }
          }, gets);
        },
        [&] {
          return timeOnce([&] {
            for (int i = 0; i < gets; ++i) g_sink = g_sink + ref.tag()->title().to8Bit(true).size();
          }, gets);
        });
    addRow({"6 get title: TagHandle vs TagLib", fmt, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio),
            "one open file, " + std::to_string(gets) + " gets per round"});
  }
}

}  // namespace bench
