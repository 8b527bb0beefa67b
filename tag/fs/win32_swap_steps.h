// The system calls Win32FileSystem::replace() is made of, as pointers a test
// can swap to make any one step fail. Windows only, and internal to the tag
// library: nothing outside the tag layer and its tests includes this.
#pragma once

#ifdef _WIN32

namespace sonomark::win32 {

// Each step returns 0 on success, else the Windows error code (a DWORD).
using SwapStep = unsigned long (*)(const wchar_t* from, const wchar_t* to);
using RemoveStep = unsigned long (*)(const wchar_t* path);

struct SwapSteps {
  // The first try, one step: a rename replacing `to` (refused while `to` has
  // open handles).
  SwapStep moveOver;
  // The second, one step too: the rename by handle with POSIX semantics,
  // which replaces `to` even while it is open.
  SwapStep renameByHandle;
  // The fallback: the old file to the aside name, the new one in, and, when
  // that fails, the old one back.
  SwapStep moveAside;
  SwapStep moveIn;
  SwapStep moveBack;
  // Removes the old file once the new one has its name; clears read-only.
  RemoveStep removeAside;
};

// The steps replace() uses; tests may change them (and put back
// defaultSwapSteps() when done). Not thread-safe, by design: tests only.
SwapSteps& swapSteps();
// The real calls.
SwapSteps defaultSwapSteps();

}  // namespace sonomark::win32

#endif
