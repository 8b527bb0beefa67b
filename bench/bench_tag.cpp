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

namespace {

using sonomark::FieldKind;
using sonomark::TagField;
using sonomark::TagHandle;
using sonomark::TagStatus;

volatile std::size_t s_sink = 0;  // keeps the reads from being optimised away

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

void caseRead(const Options& opt) {
  for (const std::string& fmt : labels()) {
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
    auto ours = [&] { return timeReads(files, readOurs); };
    auto tl = [&] { return timeReads(files, readTagLib); };
    const Paired p = interleave(opt.reps, ours, tl);
    std::string note = std::to_string(files.size()) + " files; target <=1.05: " + verdict(p.ratio <= 1.05);
    if (mismatched) note += "; " + std::to_string(mismatched) + " files read differently!";
    addRow({"1 open+read 7+close", fmt, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio), note});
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

namespace {

// Case 5 on the files of `dir`; `what` follows the row's name.
void memoryRows(const Options& opt, const std::string& fmt, const std::string& dir, const std::string& what) {
  const double tl = perBox("taglib", dir, opt.boxes);
  const double ours = perBox("ours", dir, opt.boxes);
  const std::string boxes = std::to_string(opt.boxes);
  if (tl < 0 || ours < 0) {
    addRow({"5 RSS per open file, " + boxes + " open" + what, fmt, "-", "-", "-", "child failed"});
    return;
  }
  addRow({"5 RSS per open TagHandle, " + boxes + " open" + what, fmt, fmtBytes(ours), fmtBytes(tl), fmtRatio(ours / tl),
          "+" + fmtBytes(ours - tl) + " per box; target <= +16 KiB: " + verdict(ours - tl <= 16 * 1024)});
  if (hostAvailable()) {
    const double host = perBox("host", dir, opt.boxes);
    if (host >= 0) {
      addRow({"5 RSS per open host box, " + boxes + " open" + what, fmt, fmtBytes(host), fmtBytes(tl),
              fmtRatio(host / tl), "+" + fmtBytes(host - tl) + " per box (box record, outlet, handle)"});
    }
  }
}

}  // namespace

void caseMemory(const Options& opt) {
  // Fifty files of each kind, opened in turn: each box still parses its own.
  const int covered = 50;
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    memoryRows(opt, fmt, opt.corpus.root + "/read/" + fmt, "");
    // The library holds each file's parsed pictures; a box holds none of
    // its own between messages, so the difference stays that of plain files.
    const std::string covers = coverFiles(opt, fmt, covered);
    if (!covers.empty()) memoryRows(opt, fmt, covers, ", covers");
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
          return timeOnce(
              [&] {
                for (int i = 0; i < gets; ++i) {
                  h.getText(TagField::Title, text);
                  s_sink = s_sink + text.size();
                }
              },
              gets);
        },
        [&] {
          return timeOnce(
              [&] {
                for (int i = 0; i < gets; ++i) s_sink = s_sink + ref.tag()->title().to8Bit(true).size();
              },
              gets);
        });
    addRow({"6 get title: TagHandle vs TagLib", fmt, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio),
            "one open file, " + std::to_string(gets) + " gets per round"});
  }
}

}  // namespace bench
