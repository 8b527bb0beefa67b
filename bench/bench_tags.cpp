// The `tags` case: every key of a file's tag and its values in UTF-8, from
// one open TagHandle against TagLib's property map on one open FileRef.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include "bench.h"
#include "tag/tag_handle.h"

namespace bench {

namespace {

volatile std::size_t s_sink = 0;

// The note's part on how the lists differ: none when equal, else the keys
// only ours lists (the seven fields a second tag holds, a WAV's INFO keys
// behind its ID3v2), or a warning when TagLib's has entries ours lacks.
std::string compare(const Tags& ours, const Tags& theirs) {
  if (ours == theirs) return "";
  std::string extra;
  std::size_t j = 0, matched = 0;
  for (const auto& entry : ours) {
    while (j < theirs.size() && theirs[j].first < entry.first) ++j;
    if (j < theirs.size() && theirs[j] == entry) {
      ++matched;
      continue;
    }
    extra += (extra.empty() ? "" : ",") + entry.first;
  }
  return matched == theirs.size() ? "; ours also lists " + extra : "; the two lists differ!";
}

}  // namespace

std::size_t tagsTagLib(TagLib::FileRef& ref, Tags& out) {
  out.clear();
  for (const auto& [key, values] : ref.file()->properties()) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const TagLib::String& value : values) texts.push_back(value.to8Bit(true));
    out.emplace_back(key.to8Bit(true), std::move(texts));
  }
  return out.size();
}

std::size_t tagsLength(const Tags& tags) {
  std::size_t sum = 0;
  for (const auto& [key, values] : tags) {
    sum += key.size();
    for (const std::string& v : values) sum += v.size();
  }
  return sum;
}

void caseTags(const Options& opt) {
  const int lists = 1000;
  for (const std::string& label : labels()) {
    if (!opt.wantsFormat(label)) continue;
    const std::vector<std::string> files = opt.corpus.readFiles(label);
    if (files.empty()) continue;
    const std::string& path = files.front();
    sonomark::TagHandle h;
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!h.openFile(path.c_str()) || ref.isNull()) continue;
    Tags ours, theirs;
    const Paired p = interleave(
        opt.reps,
        [&] {
          return timeOnce(
              [&] {
                for (int i = 0; i < lists; ++i) {
                  h.properties(ours);
                  s_sink = s_sink + ours.size();
                }
              },
              lists);
        },
        [&] {
          return timeOnce(
              [&] {
                for (int i = 0; i < lists; ++i) s_sink = s_sink + tagsTagLib(ref, theirs);
              },
              lists);
        });
    const std::string note = std::to_string(ours.size()) + " keys, " + std::to_string(tagsLength(ours)) +
                             " bytes; target <=1.10: " + verdict(p.ratio <= 1.10) + compare(ours, theirs);
    addRow({"13 tags: every key", label, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio), note});
  }
}

}  // namespace bench
