// A real temporary folder for file tests, removed with everything in it.
// tests/support has ScratchDir too, but it links the tag layer and TagLib,
// which the stand-in's tests must do without.
#ifndef PLIMSA_TEST_TEMP_DIR_H
#define PLIMSA_TEST_TEMP_DIR_H

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // Host-style absolute name of the folder.
  const std::string &path() const { return path_; }
  // Creates a file (and its folders) below the folder; returns its full name.
  std::string file(const std::string &relative, const std::string &content = "x") const;
  std::string folder(const std::string &relative) const;

 private:
  std::string path_;
};

#endif
