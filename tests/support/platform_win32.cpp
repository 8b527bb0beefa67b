// Test helpers whose POSIX and Windows forms differ.
#include <windows.h>

#include <system_error>

#include "platform.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace sonomark::test {

long processId() { return static_cast<long>(::GetCurrentProcessId()); }

// Windows has no read-only mount to hand, and the read-only attribute does
// not stop an administrator under Wine: each copy is held open sharing
// reading only, so no one can open it for writing while the folder lives.
ReadOnlyDir::ReadOnlyDir(const std::vector<fs::path>& files) {
  path_ = scratch_.path() / "ro";
  std::error_code ec;
  fs::create_directories(path_, ec);
  if (ec) return;
  for (const fs::path& f : files) {
    const fs::path copy = path_ / f.filename();
    fs::copy_file(f, copy, ec);
    if (ec) return;
    HANDLE h = ::CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    holds_.push_back(h);
  }
  ok_ = true;
}

ReadOnlyDir::~ReadOnlyDir() {
  for (void* h : holds_) ::CloseHandle(static_cast<HANDLE>(h));
}

}  // namespace sonomark::test
