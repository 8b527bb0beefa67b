/*
 * Gives a test its own folder to copy fixtures into, whole-file reads and writes, and a summary of
 * a file's audio taken from its bytes in memory. The constructor makes the folder and the
 * destructor removes it, so paths from copy() are good only while the ScratchDir lives. Setup
 * problems are reported as non-fatal GoogleTest failures, so the calling test runs on.
 */
#include "scratch.h"
#include "platform.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tbytevectorstream.h>

namespace fs = std::filesystem;

namespace sonomark::test {

fs::path fixturePath(const std::string& name) { return fs::path(SONOMARK_FIXTURE_DIR) / name; }

ScratchDir::ScratchDir() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  // There is no current test outside a test's run, for instance in suite-wide setup, hence the
  // fallback name.
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "sonomark";
  // Parameterized tests have slashes in their names: "All/Open.Reads/mp3" becomes
  // "All_Open.Reads_mp3", one folder instead of nested ones.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // Several per test may exist at once; the counter keeps them apart.
  static int serial = 0;
  path_ = fs::path(testing::TempDir()) /
          ("sonomark-" + name + "-" + std::to_string(processId()) + "-" + std::to_string(++serial));
  std::error_code ec;
  // Clears what an earlier process with the same id may have left; a missing folder is no error.
  fs::remove_all(path_, ec);
  fs::create_directories(path_, ec);
  EXPECT_FALSE(ec) << "cannot make " << path_ << ": " << ec.message();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // A test may have taken away the folder's permissions, and without them its entries could not be
  // deleted.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path ScratchDir::copy(const std::string& fixture, const std::string& as) const {
  const fs::path to = path_ / (as.empty() ? fixture : as);
  std::error_code ec;
  fs::copy_file(fixturePath(fixture), to, fs::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(ec) << "cannot copy fixture " << fixture << ": " << ec.message();
  return to;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<char> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

namespace {

// A file's bytes in memory, named like the file so its extension picks the format.
class NamedMemoryStream final : public TagLib::ByteVectorStream {
 public:
  NamedMemoryStream(const TagLib::ByteVector& data, const fs::path& path)
      : TagLib::ByteVectorStream(data), name_(path.native()) {}
  TagLib::FileName name() const override { return name_.c_str(); }

 private:
  // Held here because name() hands out a pointer into it.
  fs::path::string_type name_;
};

}  // namespace

AudioSignature audioSignature(const fs::path& path) {
  AudioSignature sig;
  // Read from memory: on Windows the library's own file stream cannot open
  // a file that a handle holds open for writing.
  const std::vector<char> bytes = readBytes(path);
  TagLib::ByteVector data(bytes.data(), static_cast<unsigned int>(bytes.size()));
  // Declared before ref, which does not own the stream, so that it is destroyed after it.
  NamedMemoryStream stream(data, path);
  TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Accurate);
  // An unrecognized file returns here with valid never set, so check that before the numbers.
  if (ref.isNull() || !ref.audioProperties()) return sig;
  const TagLib::AudioProperties* p = ref.audioProperties();
  sig.valid = true;
  sig.lengthMs = p->lengthInMilliseconds();
  sig.sampleRate = p->sampleRate();
  sig.channels = p->channels();
  return sig;
}

}  // namespace sonomark::test
