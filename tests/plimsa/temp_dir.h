// A real temporary folder for file tests, removed with everything in it.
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

// Platform helpers of the tests (platform_posix.cpp / platform_win32.cpp).
// Makes a FIFO at `name`; false where there are none.
bool make_fifo(const std::string &name);
// The exit code of a std::system status.
int exit_code_of(int status);
// A host-style name in the platform's native form.
std::string native_form(const std::string &host_name);
// The host-style name of a filesystem root ("/", "C:/").
std::string root_name();
// File name ending of plug-ins (".so", ".dll").
std::string plugin_suffix();
// An existing device entry, or "" where there is none to test with.
std::string device_name();

#endif
