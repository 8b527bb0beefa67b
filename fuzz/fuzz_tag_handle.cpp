// libFuzzer target: arbitrary bytes saved under one of the library's
// extensions (chosen by the first byte), then opened, every field read, one
// field written, closed. Any crash, leak or sanitizer report is a finding,
// and so is a save whose bytes differ from what the library's own in-memory
// stream makes of the same edit, or a refused save that changed the file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tbytevectorstream.h>

#include "tag/tag_field.h"
#include "tag/tag_handle.h"

namespace {

const char* const kExtensions[] = {"mp3", "ogg", "oga", "flac", "mpc", "wv", "spx", "tta", "m4a",
                                   "m4b", "m4p", "mp4", "3g2", "wma", "asf", "aif", "aiff", "wav"};
constexpr std::size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

std::string scratchName(const char* ext) {
  static const std::string base = "/tmp/sonomark-fuzz-" + std::to_string(::getpid());
  return base + "." + ext;
}

// The library's in-memory stream under the file's name, so the library
// picks the same format for it. Its insert and remove overrun their buffer
// on edits that reach past the end (only malformed files cause them); those
// are taken as a real file takes them and as our stream does: cut at the
// start of the edit, then write.
class NamedStream final : public TagLib::ByteVectorStream {
 public:
  NamedStream(const TagLib::ByteVector& data, std::string name) : ByteVectorStream(data), name_(std::move(name)) {}
  TagLib::FileName name() const override { return name_.c_str(); }

  void insert(const TagLib::ByteVector& bytes, TagLib::offset_t start, size_t replace) override {
    if (start >= 0 && start + static_cast<TagLib::offset_t>(replace) < length()) {
      ByteVectorStream::insert(bytes, start, replace);
      return;
    }
    if (start < 0) return;
    truncate(std::min(start, length()));
    seek(start);
    writeBlock(bytes);
  }
  void removeBlock(TagLib::offset_t start, size_t count) override {
    if (start < 0 || start >= length() || count == 0) return;
    if (start + static_cast<TagLib::offset_t>(count) >= length()) {
      truncate(start);
      return;
    }
    ByteVectorStream::removeBlock(start, count);
  }

 private:
  std::string name_;
};

// The bytes the library itself makes of the handle's title set (clear, set,
// save) on `input`.
std::vector<char> librarySave(const std::uint8_t* input, std::size_t size, const std::string& name) {
  NamedStream stream(TagLib::ByteVector(reinterpret_cast<const char*>(input), static_cast<unsigned int>(size)), name);
  {
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.tag()) return {};
    ref.tag()->setTitle(TagLib::String());
    ref.tag()->setTitle(TagLib::String("fuzz", TagLib::String::UTF8));
    if (!ref.save()) return {};
  }
  const TagLib::ByteVector* out = stream.data();
  return std::vector<char>(out->data(), out->data() + out->size());
}

std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string path = scratchName(kExtensions[data[0] % kExtensionCount]);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data + 1, 1, size - 1, f) == size - 1;
  if (std::fclose(f) != 0 || !written) return 0;

  sonomark::TagHandle handle;
  if (handle.openFile(path.c_str())) {
    for (const sonomark::TagFieldInfo& row : sonomark::tagFields()) {
      std::string text;
      std::uint32_t number = 0;
      if (row.kind == sonomark::FieldKind::Text) {
        handle.getText(row.field, text);
      } else {
        handle.getNumber(row.field, number);
      }
    }
    const sonomark::TagStatus status = handle.setText(sonomark::TagField::Title, "fuzz");
    handle.closeFile();
    const std::vector<char> saved = readFile(path);
    if (status == sonomark::TagStatus::Ok) {
      if (saved != librarySave(data + 1, size - 1, path)) std::abort();  // our save wrote other bytes
    } else if (saved != std::vector<char>(data + 1, data + size)) {
      std::abort();  // a refused save changed the file
    }
  }
  std::remove(path.c_str());
  return 0;
}
