// Cases through the stand-in host: the real plug-in loaded into this
// process, boxes made and driven with the host's own entry points, the way
// the console host does it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "bench.h"
#include "plimsa_host.h"
#include "tag/tag_field.h"
#include "tag/tag_handle.h"

namespace bench {
namespace {

volatile std::size_t s_sink = 0;

int s_consoleLines = 0;
std::string s_lastLine;

void PLIMSA_CDECL onLine(void*, const char* line) {
  ++s_consoleLines;
  s_lastLine = line;
}

struct Host {
  t_class* cls = nullptr;
  t_symbol* read = nullptr;
  t_symbol* close = nullptr;
};

const Host& host() {
  static const Host h = [] {
    Host out;
    plimsa_host_set_console(onLine, nullptr);
    plimsa_host_set_outlet_sink(nullptr, nullptr);
    void* lib = ::dlopen(SONOMARK_BENCH_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      std::fprintf(stderr, "bench: cannot load %s: %s\n", SONOMARK_BENCH_PLUGIN, ::dlerror());
      return out;
    }
    auto entry = reinterpret_cast<plimsa_main_fn>(::dlsym(lib, "main"));
    if (!entry || entry() != 0) {
      std::fprintf(stderr, "bench: the plug-in's main failed\n");
      return out;
    }
    out.cls = plimsa_host_class_find(gensym("box"), gensym("sonomark"));
    out.read = gensym("read");
    out.close = gensym("close");
    return out;
  }();
  return h;
}

// What a host does for "get NAME": intern the name, find the attribute, call
// its getter, release the answer. Returns the answer's length or number.
std::size_t hostGet(void* x, const char* name) {
  t_object* attr = class_attr_get(host().cls, gensym(name));
  long ac = 0;
  t_atom* av = nullptr;
  if (!attr || plimsa_host_attr_get(x, attr, &ac, &av) != PLIMSA_ERR_NONE) return 1u << 30;
  std::size_t v = 0;
  for (long i = 0; i < ac; ++i) {
    if (av[i].a_type == A_SYM) v += std::strlen(av[i].a_w.w_sym->s_name);
    if (av[i].a_type == A_LONG) v += static_cast<std::size_t>(av[i].a_w.w_long);
  }
  if (av) sysmem_freeptr(av);
  return v;
}

void* newBox() { return plimsa_host_new(host().cls, 0, nullptr); }

void sendRead(void* x, const std::string& path) {
  t_atom a{};
  atom_setsym(&a, gensym(path.c_str()));
  plimsa_host_send(x, host().read, 1, &a);
}

// The host's version of readTagLib: same sum when it reads the same values.
std::size_t readHost(const std::string& path) {
  void* x = newBox();
  if (!x) return 0;
  sendRead(x, path);
  std::size_t sum = 1;
  for (const sonomark::TagFieldInfo& row : sonomark::tagFields()) sum += hostGet(x, row.name);
  plimsa_host_send(x, host().close, 0, nullptr);
  plimsa_host_free(x);
  return sum;
}

}  // namespace

bool hostAvailable() { return host().cls != nullptr; }

void caseHostRead(const Options& opt) {
  if (!hostAvailable()) {
    addRow({"2 host box: new+read+7 gets+close", "-", "-", "-", "-", "plug-in did not load"});
    return;
  }
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    const std::vector<std::string> files = opt.corpus.readFiles(fmt);
    if (files.empty()) continue;
    s_consoleLines = 0;
    int mismatched = 0;
    for (const std::string& f : files) {
      if (readHost(f) != readTagLib(f)) ++mismatched;
    }
    const Paired p = interleave(
        opt.reps, [&] { return timeReads(files, readHost); }, [&] { return timeReads(files, readTagLib); });
    std::string note = std::to_string(files.size()) + " files; target <=0.70: " + verdict(p.ratio <= 0.70);
    if (mismatched || s_consoleLines) {
      note += "; " + std::to_string(mismatched) + " files read differently, console: " + s_lastLine;
    }
    addRow({"2 host box: new+read+7 gets+close", fmt, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio), note});
    // The host's share alone: the same work straight through a TagHandle.
    const Paired h = interleave(
        opt.reps, [&] { return timeReads(files, readHost); }, [&] { return timeReads(files, readOurs); });
    addRow({"2 host box vs TagHandle (case 1 ours)", fmt, fmtTime(h.a), fmtTime(h.b), fmtRatio(h.ratio),
            "TagLib column: TagHandle; host's own cost " + fmtTime(h.a - h.b) + " per box"});
  }
}

void caseHostGet(const Options& opt) {
  if (!hostAvailable()) return;
  const int gets = 20000;
  bool fileDone = false;
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    const std::string path = opt.corpus.base(fmt);
    void* x = newBox();
    sonomark::TagHandle h;
    if (!x || !h.openFile(path.c_str())) continue;
    sendRead(x, path);
    std::string text;
    auto direct = [&] {
      return timeOnce(
          [&] {
            for (int i = 0; i < gets; ++i) {
              h.getText(sonomark::TagField::Title, text);
              s_sink = s_sink + text.size();
            }
          },
          gets);
    };
    auto viaHost = [&](const char* name) {
      return timeOnce(
          [&] {
            for (int i = 0; i < gets; ++i) s_sink = s_sink + hostGet(x, name);
          },
          gets);
    };
    const Paired title = interleave(
        opt.reps, [&] { return viaHost("title"); }, direct);
    addRow({"6 get title: host box vs TagHandle", fmt, fmtTime(title.a), fmtTime(title.b), fmtRatio(title.ratio),
            "host's own cost " + fmtTime(title.a - title.b) + " per get"});
    if (!fileDone) {
      // `file` never reaches the tag layer: all of it is the host's cost.
      fileDone = true;
      const Paired file = interleave(
          opt.reps, [&] { return viaHost("file"); }, direct);
      addRow({"6 get file: host box vs TagHandle title", fmt, fmtTime(file.a), fmtTime(file.b), fmtRatio(file.ratio),
              "no tag access: symbol lookup, attribute, dispatch, atom"});
    }
    plimsa_host_free(x);
  }
}

namespace {

// What the `tags` answers carried: the bytes of every key and value sent as
// `tag KEY VALUE...`, and the `tags done` lines.
struct TagsSeen {
  std::size_t bytes = 0;
  int done = 0;
};
TagsSeen s_tagsSeen;

void PLIMSA_CDECL onTagsOutlet(void*, void*, long, t_symbol* s, long ac, const t_atom* av) {
  if (std::strcmp(s->s_name, "tags") == 0) {
    ++s_tagsSeen.done;
    return;
  }
  for (long i = 0; i < ac; ++i) {
    if (av[i].a_type == A_SYM) s_tagsSeen.bytes += std::strlen(av[i].a_w.w_sym->s_name);
  }
}

}  // namespace

// `tags` sent to one box holding an open file, the answers taken by an
// outlet sink, against TagLib's property map made UTF-8 (case 12), and
// against the same list straight from a TagHandle.
void caseHostTags(const Options& opt) {
  if (!hostAvailable()) return;
  const int lists = 1000;
  t_symbol* tags = gensym("tags");
  plimsa_host_set_outlet_sink(onTagsOutlet, nullptr);
  for (const std::string& label : labels()) {
    if (!opt.wantsFormat(label)) continue;
    const std::vector<std::string> files = opt.corpus.readFiles(label);
    if (files.empty()) continue;
    const std::string& path = files.front();
    void* x = newBox();
    sonomark::TagHandle h;
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!x || !h.openFile(path.c_str()) || ref.isNull()) continue;
    sendRead(x, path);
    s_consoleLines = 0;
    s_tagsSeen = {};
    plimsa_host_send(x, tags, 0, nullptr);
    const TagsSeen once = s_tagsSeen;
    Tags ours, theirs;
    h.properties(ours);
    tagsTagLib(ref, theirs);
    auto viaHost = [&] {
      return timeOnce(
          [&] {
            for (int i = 0; i < lists; ++i) plimsa_host_send(x, tags, 0, nullptr);
          },
          lists);
    };
    const Paired p = interleave(opt.reps, viaHost, [&] {
      return timeOnce(
          [&] {
            for (int i = 0; i < lists; ++i) s_sink = s_sink + tagsTagLib(ref, theirs);
          },
          lists);
    });
    std::string note = std::to_string(ours.size()) + " keys; target <=1.10: " + verdict(p.ratio <= 1.10);
    if (once.done != 1 || once.bytes != tagsLength(ours) || s_consoleLines) {
      note += "; the box answered differently from its TagHandle!";
    }
    if (ours != theirs) note += "; TagHandle and TagLib list differently (case 12)";
    addRow({"13 tags through a host box", label, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio), note});
    const Paired d = interleave(opt.reps, viaHost, [&] {
      return timeOnce(
          [&] {
            for (int i = 0; i < lists; ++i) {
              h.properties(ours);
              s_sink = s_sink + ours.size();
            }
          },
          lists);
    });
    addRow({"13 tags: host box vs TagHandle", label, fmtTime(d.a), fmtTime(d.b), fmtRatio(d.ratio),
            "TagLib column: TagHandle; host's own cost " + fmtTime(d.a - d.b) + " per list"});
    plimsa_host_free(x);
  }
  plimsa_host_set_outlet_sink(nullptr, nullptr);
}

int childHostMemory(const std::string& dir, int count) {
  const std::vector<std::string> files = listFiles(dir);
  if (files.empty() || !hostAvailable()) return 1;
  std::vector<void*> boxes;
  boxes.reserve(static_cast<std::size_t>(count));
  // One box made, used and freed first, so code and one-time tables count
  // in the baseline. The paths are interned once here too, as a session
  // that opened them before would have.
  void* warm = newBox();
  for (const std::string& f : files) sendRead(warm, f);
  plimsa_host_free(warm);
  const std::uint64_t before = residentBytes();
  for (int i = 0; i < count; ++i) {
    void* x = newBox();
    if (!x) return 1;
    sendRead(x, files[std::size_t(i) % files.size()]);
    boxes.push_back(x);
  }
  const std::uint64_t after = residentBytes();
  if (s_consoleLines) {
    std::fprintf(stderr, "bench: %s\n", s_lastLine.c_str());
    return 1;
  }
  std::printf("%.1f\n", (double(after) - double(before)) / count);
  return 0;
}

// ---------------------------------------------------------------------------
// Case 14: boxes that keep their values, not their files.

namespace {

constexpr std::size_t kBigCover = 4u << 20;

// A copy of the format's base file holding one 4 MiB front cover, made once
// in the case's folder; empty when the cover could not be set.
std::string bigCoverFile(const Options& opt, const std::string& fmt) {
  const std::string path = opt.corpus.workDir("work-held") + "/" + fileName("cover4m", fmt);
  if (!copyFile(opt.corpus.base(fmt), path)) return "";
  TagLib::ByteVector cover(static_cast<unsigned int>(kBigCover), 'c');
  cover[0] = '\xFF', cover[1] = '\xD8', cover[2] = '\xFF', cover[3] = '\xE0';
  sonomark::TagHandle h;
  h.setDurable(false);
  if (!h.openFile(path.c_str()) || h.setPicture(cover, 3, "") != sonomark::TagStatus::Ok) return "";
  return path;
}

// A folder of `count` names of `file` (hard links: one file on the disk,
// as many names as boxes); empty on failure.
std::string namesOf(const Options& opt, const std::string& file, const std::string& name, int count) {
  const std::string dir = opt.corpus.workDir("work-held/" + name);
  for (const std::string& old : listFiles(dir)) std::remove(old.c_str());
  const std::string ext = file.substr(file.rfind('.'));
  for (int i = 0; i < count; ++i) {
    const std::string link = dir + "/" + std::to_string(10000 + i) + ext;
    if (::link(file.c_str(), link.c_str()) != 0) return "";
  }
  return dir;
}

// Median resident bytes per host box of three children; negative on failure.
double hostPerBox(const std::string& dir, int count) {
  std::vector<double> v;
  for (int i = 0; i < 3; ++i) {
    std::string out;
    if (!runChild({"--child-memory", "host", dir, std::to_string(count)}, out)) return -1;
    v.push_back(std::stod(out));
  }
  return median(v);
}

// Seconds per box of making `files.size()` boxes, each reading its file and
// kept open, then freeing them all (a patch loading and closing).
double openBoxes(const std::vector<std::string>& files) {
  std::vector<void*> boxes;
  boxes.reserve(files.size());
  return timeOnce(
      [&] {
        for (const std::string& f : files) {
          void* x = newBox();
          sendRead(x, f);
          boxes.push_back(x);
        }
        for (void* x : boxes) plimsa_host_free(x);
        boxes.clear();
      },
      double(files.size()));
}

// The same files opened with TagLib, the seven fields read, all kept, then closed.
double openRefs(const std::vector<std::string>& files) {
  std::vector<std::unique_ptr<TagLib::FileRef>> refs;
  refs.reserve(files.size());
  return timeOnce(
      [&] {
        for (const std::string& f : files) {
          refs.push_back(std::make_unique<TagLib::FileRef>(f.c_str(), true, TagLib::AudioProperties::Average));
          const TagLib::Tag* t = refs.back()->tag();
          if (!t) continue;
          s_sink = s_sink + t->title().to8Bit(true).size() + t->artist().to8Bit(true).size() +
                   t->album().to8Bit(true).size() + t->comment().to8Bit(true).size() + t->genre().to8Bit(true).size() +
                   t->year() + t->track();
        }
        refs.clear();
      },
      double(files.size()));
}

}  // namespace

void caseHeld(const Options& opt) {
  if (!hostAvailable()) return;
  const int boxes = opt.boxes;
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    // Opening a patch's boxes: each box opens and reads its file.
    const std::vector<std::string> some = opt.corpus.readFiles(fmt);
    if (some.empty()) continue;
    std::vector<std::string> files;
    for (int i = 0; i < boxes; ++i) files.push_back(some[std::size_t(i) % some.size()]);
    s_consoleLines = 0;
    const Paired open = interleave(
        opt.reps, [&] { return openBoxes(files); }, [&] { return openRefs(files); });
    std::string note = std::to_string(boxes) + " boxes kept open; target <=1.00: " + verdict(open.ratio <= 1.0);
    if (s_consoleLines) note += "; console: " + s_lastLine;
    addRow({"14 open " + std::to_string(boxes) + " boxes vs FileRef+7 fields", fmt, fmtTime(open.a), fmtTime(open.b),
            fmtRatio(open.ratio), note});

    const std::string cover = bigCoverFile(opt, fmt);
    if (cover.empty()) {
      std::fprintf(stderr, "  held: %s: the 4 MiB cover could not be set\n", fmt.c_str());
      continue;
    }
    // Memory: boxes on their own names of one file with the cover, against
    // boxes on names of the same file without it.
    const std::string coverNames = namesOf(opt, cover, "names-cover-" + fmt, boxes);
    const std::string plainNames = namesOf(opt, opt.corpus.base(fmt), "names-plain-" + fmt, boxes);
    const double withCover = coverNames.empty() ? -1 : hostPerBox(coverNames, boxes);
    const double without = plainNames.empty() ? -1 : hostPerBox(plainNames, boxes);
    if (withCover < 0 || without < 0) {
      addRow({"14 RSS per box, 4 MiB cover", fmt, "-", "-", "-", "child failed"});
    } else {
      addRow({"14 RSS per box, " + std::to_string(boxes) + " open, 4 MiB cover", fmt, fmtBytes(withCover),
              fmtBytes(without), fmtRatio(withCover / without),
              "TagLib column: the same box without the cover; +" + fmtBytes(withCover - without) +
                  " per box; target <= +64 KiB: " + verdict(withCover - without <= 64 * 1024)});
    }
    // A steady set on the file with the cover, syncs off: TagHandle against
    // TagLib's open, set and save.
    const std::string dir = opt.corpus.workDir("work-held/set");
    const std::string ours = dir + "/" + fileName("ours", fmt), theirs = dir + "/" + fileName("taglib", fmt);
    if (!copyFile(cover, ours) || !copyFile(cover, theirs)) continue;
    sonomark::TagHandle h;
    h.setDurable(false);
    if (!h.openFile(ours.c_str())) continue;
    int round = 0;
    const char* titles[] = {"Steady title A", "Steady title B"};
    h.setText(sonomark::TagField::Title, titles[1]);
    {
      TagLib::FileRef r(theirs.c_str());
      r.tag()->setTitle(titles[1]);
      r.save();
    }
    bool failed = false;
    const Paired set = interleave(
        opt.reps,
        [&] {
          return timeOnce(
              [&] { failed |= h.setText(sonomark::TagField::Title, titles[round++ % 2]) != sonomark::TagStatus::Ok; });
        },
        [&] {
          return timeOnce([&] {
            TagLib::FileRef r(theirs.c_str());
            r.tag()->setTitle(TagLib::String());
            r.tag()->setTitle(titles[round % 2]);
            failed |= !r.save();
          });
        });
    addRow({"14 set title, 4 MiB cover, syncs off", fmt, fmtTime(set.a), fmtTime(set.b), fmtRatio(set.ratio),
            std::string("TagHandle vs FileRef open+set+save; target <=1.50: ") + verdict(set.ratio <= 1.5) +
                (failed ? "; a set failed!" : "")});
  }
}

}  // namespace bench
