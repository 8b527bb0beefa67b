// Scratch copies of fixtures in a folder owned by one test, removed when the
// test's objects go; tests never write to the fixtures themselves. (The
// stand-in host's tests have their own, tests/plimsa/temp_dir.h: they must
// not depend on anything of ours outside plimsa/.)
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sonomark::test {

std::filesystem::path fixturePath(const std::string& name);

// A folder of its own for the running test (test name and process id under
// the test temp dir), emptied and removed in the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Copies fixture `fixture` into the folder as `as` (default: same name).
  // Fails the test if the copy fails.
  std::filesystem::path copy(const std::string& fixture, const std::string& as = "") const;

 private:
  std::filesystem::path path_;
};

std::vector<char> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<char>& bytes);

// What a reopened file's audio looks like to the library: equal before and
// after a save means the audio survived it. (Bitrate is left out: for Ogg
// the library derives it from the file's size, which a bigger tag changes.)
struct AudioSignature {
  bool valid = false;
  int lengthMs = 0, sampleRate = 0, channels = 0;
  bool operator==(const AudioSignature& o) const {
    return valid == o.valid && lengthMs == o.lengthMs && sampleRate == o.sampleRate && channels == o.channels;
  }
};
AudioSignature audioSignature(const std::filesystem::path& path);

}  // namespace sonomark::test
