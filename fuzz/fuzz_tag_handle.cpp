// libFuzzer target: arbitrary bytes saved under one of the library's
// extensions (chosen by the first byte), then opened, every field read, one
// field written, closed. Any crash, leak or sanitizer report is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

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
    handle.setText(sonomark::TagField::Title, "fuzz");
    handle.closeFile();
  }
  std::remove(path.c_str());
  return 0;
}
