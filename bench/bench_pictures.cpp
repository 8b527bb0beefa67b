// Picture cases: listing a file's pictures, and writing one out, through
// TagHandle against TagLib's FileRef doing the same on the same file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tfile.h>

#include "bench.h"
#include "tag/tag_handle.h"

namespace bench {

namespace {

using sonomark::PictureInfo;
using sonomark::TagHandle;
using sonomark::TagStatus;

volatile std::size_t s_sink = 0;

constexpr std::size_t kCoverBytes = 200 * 1000;

// A copy of the format's base file with a front cover and, where the format
// holds one (not MP4), a back cover, in the case's own folder; empty when
// the front cover could not be set.
std::string withPictures(const Options& opt, const std::string& fmt) {
  const std::string path = opt.corpus.workDir("work-pictures") + "/" + fileName("covers", fmt);
  std::filesystem::copy_file(opt.corpus.base(fmt), path, std::filesystem::copy_options::overwrite_existing);
  TagLib::ByteVector cover(static_cast<unsigned int>(kCoverBytes), 'c');
  cover[0] = '\xFF', cover[1] = '\xD8', cover[2] = '\xFF', cover[3] = '\xE0';
  TagHandle h;
  if (!h.openFile(path.c_str()) || h.setPicture(cover, 3, "") != TagStatus::Ok) return "";
  h.setPicture(cover, 4, "");
  return path;
}

// What the library lists, as the handle reports it: type, MIME type, size.
std::size_t listTagLib(TagLib::FileRef& ref) {
  std::size_t sum = 0;
  for (const auto& p : ref.file()->complexProperties("PICTURE")) {
    sum += p.value("mimeType").value<TagLib::String>().to8Bit(true).size();
    sum += p.value("pictureType").value<TagLib::String>().size();
    sum += p.value("data").value<TagLib::ByteVector>().size();
  }
  return sum;
}

// The library's picture 0 written to `out` with stdio, as a program would.
bool writeTagLib(TagLib::FileRef& ref, const std::string& out) {
  const auto pictures = ref.file()->complexProperties("PICTURE");
  if (pictures.isEmpty()) return false;
  const TagLib::ByteVector data = pictures.front().value("data").value<TagLib::ByteVector>();
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

void casePictures(const Options& opt) {
  const int lists = 2000;
  for (const std::string& fmt : formats()) {
    if (!opt.wantsFormat(fmt)) continue;
    const std::string path = withPictures(opt, fmt);
    if (path.empty()) {
      std::fprintf(stderr, "  pictures: %s: the covers could not be set\n", fmt.c_str());
      continue;
    }
    TagHandle h;
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!h.openFile(path.c_str()) || ref.isNull()) continue;
    std::vector<PictureInfo> list;
    const Paired p = interleave(
        opt.reps,
        [&] {
          return timeOnce(
              [&] {
                for (int i = 0; i < lists; ++i) {
                  h.pictures(list);
                  s_sink = s_sink + list.size();
                }
              },
              lists);
        },
        [&] {
          return timeOnce(
              [&] {
                for (int i = 0; i < lists; ++i) s_sink = s_sink + listTagLib(ref);
              },
              lists);
        });
    addRow({"10 pictures: list", fmt, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio),
            std::to_string(list.size()) + " pictures, one open file, " + std::to_string(lists) + " lists per round"});

    // Not durable on our side, as stdio's write is not: the same work, the
    // side name and the rename on top.
    h.setDurable(false);
    const std::string ours = opt.corpus.workDir("work-pictures") + "/ours.jpg";
    const std::string theirs = opt.corpus.workDir("work-pictures") + "/theirs.jpg";
    PictureInfo info;
    const Paired w = interleave(
        opt.reps, [&] { return timeOnce([&] { s_sink = s_sink + (h.savePicture(0, ours, info) == TagStatus::Ok); }); },
        [&] { return timeOnce([&] { s_sink = s_sink + writeTagLib(ref, theirs); }); });
    addRow({"11 getpicture: write one out", fmt, fmtTime(w.a), fmtTime(w.b), fmtRatio(w.ratio),
            fmtBytes(kCoverBytes) + " picture, not durable; ours writes beside and renames"});
    h.setDurable(true);
    const Paired d = interleave(
        opt.reps, [&] { return timeOnce([&] { s_sink = s_sink + (h.savePicture(0, ours, info) == TagStatus::Ok); }); },
        [&] { return timeOnce([&] { s_sink = s_sink + writeTagLib(ref, theirs); }); });
    addRow({"11 getpicture: durable vs stdio", fmt, fmtTime(d.a), fmtTime(d.b), fmtRatio(d.ratio),
            "ours syncs the file and its folder; stdio does not"});
  }
}

}  // namespace bench
