/*
 * Makes a uniquely named folder below the system's temporary one and fills it on request. Names
 * are kept as UTF-8 text with forward slashes and turned back into paths with u8path for each file
 * operation.
 */
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string host_style(const fs::path &p) {
  std::string s = p.generic_u8string();
  return s;
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> serial{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("plimsa-test-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    // False means the name is already taken, so the next serial is tried; other failures throw.
    if (fs::create_directory(p)) {
      // canonical resolves links, so path_ holds the folder's real name.
      path_ = host_style(fs::canonical(p));
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(fs::u8path(path_), ignored);
}

std::string TempDir::file(const std::string &relative, const std::string &content) const {
  fs::path p = fs::u8path(path_ + "/" + relative);
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the name is returned.
  std::ofstream(p, std::ios::binary) << content;
  return host_style(p);
}

std::string TempDir::folder(const std::string &relative) const {
  fs::path p = fs::u8path(path_ + "/" + relative);
  fs::create_directories(p);
  return host_style(p);
}
