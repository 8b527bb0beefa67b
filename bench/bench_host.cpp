// Cases through the stand-in host: the real plug-in loaded into this
// process, boxes made and driven with the host's own entry points, the way
// the console host does it.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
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

}  // namespace bench
