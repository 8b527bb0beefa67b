// Picture cases: listing a file's pictures, and writing one out, through
// TagHandle against TagLib's FileRef doing the same on the same file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tfile.h>
#include <taglib/tpicturetype.h>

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

// What a TagLib user does for the list the handle gives: per picture the
// MIME type and description in UTF-8, the type name made its number, the
// size, into a list reused between calls as ours is.
struct Listed {
  std::string mimeType;
  int type = 0;
  std::string description;
  std::uint64_t size = 0;
};

std::size_t listTagLib(TagLib::FileRef& ref, std::vector<Listed>& out) {
  out.clear();
  for (const auto& p : ref.file()->complexProperties("PICTURE")) {
    Listed l;
    l.mimeType = p.value("mimeType").value<TagLib::String>().to8Bit(true);
    // An MP4 cover carries no type: a front cover, as the handle says.
    l.type = p.contains("pictureType")
                 ? TagLib::Utils::pictureTypeFromString(p.value("pictureType").value<TagLib::String>())
                 : 3;
    l.description = p.value("description").value<TagLib::String>().to8Bit(true);
    l.size = p.value("data").value<TagLib::ByteVector>().size();
    out.push_back(std::move(l));
  }
  return out.size();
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

// Both sides listed the same pictures in the same order.
bool sameList(const std::vector<PictureInfo>& ours, const std::vector<Listed>& theirs) {
  if (ours.size() != theirs.size()) return false;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const PictureInfo& a = ours[i];
    const Listed& b = theirs[i];
    if (a.mimeType != b.mimeType || a.type != b.type || a.description != b.description || a.size != b.size)
      return false;
  }
  return true;
}

}  // namespace

std::string coverFiles(const Options& opt, const std::string& fmt, int count) {
  const std::string one = withPictures(opt, fmt);
  if (one.empty()) return "";
  const std::string dir = opt.corpus.workDir("work-covers/" + fmt);
  for (int i = 0; i < count; ++i) {
    std::filesystem::copy_file(one, dir + "/" + fileName(std::to_string(1000 + i), fmt),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return dir;
}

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
    std::vector<Listed> listed;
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
                for (int i = 0; i < lists; ++i) s_sink = s_sink + listTagLib(ref, listed);
              },
              lists);
        });
    std::string note = std::to_string(list.size()) + " pictures, one open file, " + std::to_string(lists) +
                       " lists per round; target <=1.10: " + verdict(p.ratio <= 1.10);
    if (!sameList(list, listed)) note += "; the two lists differ!";
    addRow({"10 pictures: list", fmt, fmtTime(p.a), fmtTime(p.b), fmtRatio(p.ratio), note});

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
