// The Windows replace() branch by branch, on real files: each branch puts
// the new file at the name, a failure at any step of the aside fallback
// leaves the old file at the name or the old and new files both whole
// beside it, and the next open finds the file whole.
#include <windows.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch.h"
#include "tag/fs/file_system.h"
#include "tag/tag_handle.h"
#include "tag/fs/win32_swap_steps.h"
#include "tag/save/file_names.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;
using win32::SwapSteps;

enum Step { kMoveOver, kRenameByHandle, kMoveAside, kMoveIn, kMoveBack, kRemoveAside, kSteps };
const char* const kStepNames[kSteps] = {"moveOver", "renameByHandle", "moveAside", "moveIn", "moveBack", "removeAside"};

// What a hooked step does: the real call, or fail with this error instead.
constexpr DWORD kReal = 0;
// For renameByHandle: succeed by a plain move, which Wine allows when no
// other handle is open, so the branch after it runs under Wine too.
constexpr DWORD kPlainMove = 0xFFFFFFFF;

struct Hooks {
  DWORD action[kSteps] = {};
  std::vector<Step> calls;     // in order
  std::vector<DWORD> results;  // what each call returned
};
Hooks* g_hooks = nullptr;

template <Step S>
DWORD hookedMove(const wchar_t* from, const wchar_t* to) {
  const SwapSteps real = win32::defaultSwapSteps();
  const win32::SwapStep calls[] = {real.moveOver, real.renameByHandle, real.moveAside, real.moveIn, real.moveBack};
  const DWORD action = g_hooks->action[S];
  DWORD result = action;
  if (action == kReal) result = calls[S](from, to);
  if (action == kPlainMove) result = real.moveOver(from, to);
  g_hooks->calls.push_back(S);
  g_hooks->results.push_back(result);
  return result;
}

DWORD hookedRemove(const wchar_t* path) {
  const DWORD action = g_hooks->action[kRemoveAside];
  const DWORD result = action == kReal ? win32::defaultSwapSteps().removeAside(path) : action;
  g_hooks->calls.push_back(kRemoveAside);
  g_hooks->results.push_back(result);
  return result;
}

// Routes replace() through `hooks` for the scope's life.
class HookedSteps {
 public:
  explicit HookedSteps(Hooks& hooks) {
    g_hooks = &hooks;
    win32::swapSteps() = SwapSteps{hookedMove<kMoveOver>, hookedMove<kRenameByHandle>, hookedMove<kMoveAside>,
                                   hookedMove<kMoveIn>,   hookedMove<kMoveBack>,       hookedRemove};
  }
  ~HookedSteps() {
    win32::swapSteps() = win32::defaultSwapSteps();
    g_hooks = nullptr;
  }
  HookedSteps(const HookedSteps&) = delete;
  HookedSteps& operator=(const HookedSteps&) = delete;
};

std::string callList(const Hooks& hooks) {
  std::string out;
  for (std::size_t i = 0; i < hooks.calls.size(); ++i) {
    out += std::string(out.empty() ? "" : ", ") + kStepNames[hooks.calls[i]] + "=" + std::to_string(hooks.results[i]);
  }
  return out.empty() ? "none" : out;
}

// A handle on the file as another box holds one: sharing everything.
struct OpenHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit OpenHandle(const fs::path& path)
      : h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenHandle() { close(); }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  void close() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  std::vector<char> bytes() const {
    std::vector<char> out(1 << 16);
    OVERLAPPED ov = {};
    DWORD got = 0;
    if (!ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, &ov)) got = 0;
    out.resize(got);
    return out;
  }
};

bool readOnly(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
}

// A target holding the old file, and its side file holding the new one,
// written and synced and still locked, as a rewrite leaves them just
// before it calls replace().
class SwapTest : public testing::Test {
 protected:
  void prepare(bool makeReadOnly) {
    target_ = scratch_.copy("tagged.mp3", "song.mp3");
    old_ = readBytes(target_);
    new_ = readBytes(fixturePath("tone.mp3"));
    ASSERT_FALSE(old_.empty());
    ASSERT_NE(old_, new_);
    if (makeReadOnly) {
      ASSERT_TRUE(SetFileAttributesW(target_.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    side_path_ = sideFileName(target_.native());
    aside_path_ = asideFileName(target_.native());
    side_ = FileSystem::platform().createSide(target_.native(), side_path_.native(), SidePlace::Beside);
    ASSERT_TRUE(side_);
    ASSERT_TRUE(side_->write(0, new_.data(), new_.size()));
    ASSERT_TRUE(side_->sync());
  }

  // The scratch folder's removal cannot delete read-only files.
  void TearDown() override {
    side_.reset();
    for (const fs::path& p : {target_, side_path_, aside_path_}) {
      if (!p.empty()) SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }

  bool replace() { return FileSystem::platform().replace(side_path_.native(), target_.native(), aside_path_.native()); }

  // Another box's handle on the file, when the case asks for one.
  std::unique_ptr<OpenHandle> otherBox(bool wanted) {
    if (!wanted) return nullptr;
    auto other = std::make_unique<OpenHandle>(target_);
    EXPECT_NE(other->h, INVALID_HANDLE_VALUE);
    return other;
  }

  ScratchDir scratch_;
  fs::path target_, side_path_, aside_path_;
  std::vector<char> old_, new_;
  std::unique_ptr<File> side_;
};

// ---- every branch, with the real calls -------------------------------------

struct BranchCase {
  const char* name;
  bool readOnly;
  bool otherHandle;  // another box has the file open
  bool forceFallback;
  bool oneMoveOnly;  // MoveFileExW alone must do it
};

void PrintTo(const BranchCase& c, std::ostream* os) { *os << c.name; }

class SwapBranchTest : public SwapTest, public testing::WithParamInterface<BranchCase> {};

TEST_P(SwapBranchTest, PutsTheNewFileAtTheName) {
  const BranchCase& c = GetParam();
  prepare(c.readOnly);
  std::unique_ptr<OpenHandle> other = otherBox(c.otherHandle);
  Hooks hooks;
  if (c.forceFallback) {
    hooks.action[kMoveOver] = ERROR_SHARING_VIOLATION;
    hooks.action[kRenameByHandle] = ERROR_INVALID_PARAMETER;
  }
  {
    HookedSteps hooked(hooks);
    ASSERT_TRUE(replace()) << callList(hooks);
  }
  SCOPED_TRACE(callList(hooks));
  if (c.oneMoveOnly) {
    EXPECT_EQ(hooks.calls, std::vector<Step>{kMoveOver});
  }
  EXPECT_EQ(readBytes(target_), new_);
  EXPECT_EQ(readOnly(target_), c.readOnly);
  EXPECT_FALSE(fs::exists(side_path_));
  // A reader that had the file open goes on reading the old one whole.
  if (other) {
    EXPECT_EQ(other->bytes(), old_);
    other->close();
  }
  EXPECT_FALSE(fs::exists(aside_path_));
}

INSTANTIATE_TEST_SUITE_P(Branches, SwapBranchTest,
                         testing::Values(BranchCase{"closed", false, false, false, true},
                                         BranchCase{"closed_read_only", true, false, false, false},
                                         BranchCase{"open_elsewhere", false, true, false, false},
                                         BranchCase{"open_elsewhere_read_only", true, true, false, false},
                                         BranchCase{"aside_fallback", false, true, true, false},
                                         BranchCase{"aside_fallback_read_only", true, true, true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The one-step rename by handle, by the real call, over a file another box
// has open; Wine refuses it (error 87), so there it is skipped.
class RenameByHandleTest : public SwapTest, public testing::WithParamInterface<bool> {};

TEST_P(RenameByHandleTest, ReplacesAFileOpenElsewhere) {
  prepare(GetParam());
  OpenHandle other(target_);
  ASSERT_NE(other.h, INVALID_HANDLE_VALUE);
  Hooks hooks;
  for (Step s : {kMoveAside, kMoveIn, kMoveBack, kRemoveAside}) hooks.action[s] = ERROR_ACCESS_DENIED;
  bool ok = false;
  {
    HookedSteps hooked(hooks);
    ok = replace();
  }
  const std::size_t rename = 1;
  ASSERT_GT(hooks.calls.size(), rename) << callList(hooks);
  const DWORD error = hooks.results[rename];
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(readBytes(target_), old_);
    GTEST_SKIP() << "this system refuses the rename by handle with POSIX semantics (error " << error
                 << "; Wine does): the aside fallback stands in for it";
  }
  ASSERT_TRUE(ok) << callList(hooks);
  EXPECT_EQ(hooks.calls, (std::vector<Step>{kMoveOver, kRenameByHandle})) << callList(hooks);
  EXPECT_EQ(readBytes(target_), new_);
  EXPECT_EQ(readOnly(target_), GetParam());
  EXPECT_EQ(other.bytes(), old_);
}

INSTANTIATE_TEST_SUITE_P(ReadOnly, RenameByHandleTest, testing::Bool(),
                         [](const auto& row) { return std::string(row.param ? "read_only" : "writable"); });

// ---- each step failing -------------------------------------------------------

// What the files are after a replace() that met a failure.
enum class Left {
  Old,          // the old file at the name; the copy beside it
  New,          // the new file at the name, nothing beside it
  NewAndAside,  // the new file at the name; the old one still aside
  NameMissing,  // no file at the name; the old one aside, the copy beside it
};

struct FaultCase {
  const char* name;
  std::vector<std::pair<Step, DWORD>> actions;  // on top of: both one-step tries refused
  bool otherHandle;
  bool readOnly;
  bool ok;
  Left left;
  std::vector<Step> calls;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SwapFaultTest : public SwapTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(SwapFaultTest, LeavesACompleteCopyAndTheNextOpenFindsTheFileWhole) {
  const FaultCase& c = GetParam();
  prepare(c.readOnly);
  std::unique_ptr<OpenHandle> other = otherBox(c.otherHandle);
  Hooks hooks;
  hooks.action[kMoveOver] = ERROR_SHARING_VIOLATION;
  hooks.action[kRenameByHandle] = ERROR_INVALID_PARAMETER;
  for (const auto& [step, action] : c.actions) hooks.action[step] = action;
  bool ok = false;
  {
    HookedSteps hooked(hooks);
    ok = replace();
  }
  SCOPED_TRACE(callList(hooks));
  EXPECT_EQ(ok, c.ok);
  EXPECT_EQ(hooks.calls, c.calls);

  // Another box closing its handle ends a delete still pending on the
  // aside file, so what is left shows.
  if (other) other->close();
  // Never a moment without a complete copy: the name, or the aside file
  // and the copy together, hold it.
  const bool aside = fs::exists(aside_path_), side = fs::exists(side_path_);
  switch (c.left) {
    case Left::Old:
      EXPECT_EQ(readBytes(target_), old_);
      EXPECT_FALSE(aside);
      EXPECT_EQ(readBytes(side_path_), new_);
      break;
    case Left::New:
      EXPECT_EQ(readBytes(target_), new_);
      EXPECT_FALSE(aside);
      EXPECT_FALSE(side);
      break;
    case Left::NewAndAside:
      EXPECT_EQ(readBytes(target_), new_);
      EXPECT_EQ(readBytes(aside_path_), old_);
      EXPECT_FALSE(side);
      break;
    case Left::NameMissing:
      EXPECT_FALSE(fs::exists(target_));
      EXPECT_EQ(readBytes(aside_path_), old_);
      EXPECT_EQ(readBytes(side_path_), new_);
      break;
  }

  // What the save does next: unlock the copy, and drop it only while the
  // name holds a file. Then another box opens the file.
  side_.reset();
  if (c.left == Left::Old) {
    ASSERT_TRUE(FileSystem::platform().remove(side_path_.native()));
  }
  TagHandle h;
  ASSERT_TRUE(h.openFile(target_.c_str())) << "the next open must find the file";
  h.closeFile();
  const bool wasOld = c.left == Left::Old;
  EXPECT_EQ(readBytes(target_), wasOld ? old_ : new_);
  EXPECT_EQ(readOnly(target_), c.readOnly);
  EXPECT_FALSE(fs::exists(aside_path_)) << "the next open leaves nothing aside";
  EXPECT_FALSE(fs::exists(side_path_));
}

constexpr DWORD kDenied = ERROR_ACCESS_DENIED;
const std::vector<Step> kFallback = {kMoveOver, kRenameByHandle, kMoveAside, kMoveIn, kRemoveAside};
const std::vector<Step> kMovedBack = {kMoveOver, kRenameByHandle, kMoveAside, kMoveIn, kMoveBack};

INSTANTIATE_TEST_SUITE_P(
    Steps, SwapFaultTest,
    testing::Values(
        // A first move refused for any reason but sharing: nothing else is tried.
        FaultCase{"move_fails_otherwise", {{kMoveOver, ERROR_DISK_FULL}}, true, false, false, Left::Old, {kMoveOver}},
        // The rename by handle succeeding ends the swap (a plain move stands in for it).
        FaultCase{"rename_by_handle_works",
                  {{kRenameByHandle, kPlainMove}, {kMoveAside, kDenied}, {kMoveIn, kDenied}},
                  false,
                  false,
                  true,
                  Left::New,
                  {kMoveOver, kRenameByHandle}},
        FaultCase{"no_failure", {}, true, false, true, Left::New, kFallback},
        FaultCase{"aside_fails",
                  {{kMoveAside, kDenied}},
                  true,
                  false,
                  false,
                  Left::Old,
                  {kMoveOver, kRenameByHandle, kMoveAside}},
        FaultCase{"move_in_fails", {{kMoveIn, kDenied}}, true, false, false, Left::Old, kMovedBack},
        FaultCase{"move_in_fails_read_only", {{kMoveIn, kDenied}}, true, true, false, Left::Old, kMovedBack},
        FaultCase{"move_in_and_back_fail",
                  {{kMoveIn, kDenied}, {kMoveBack, kDenied}},
                  true,
                  false,
                  false,
                  Left::NameMissing,
                  kMovedBack},
        FaultCase{"move_in_and_back_fail_read_only",
                  {{kMoveIn, kDenied}, {kMoveBack, kDenied}},
                  true,
                  true,
                  false,
                  Left::NameMissing,
                  kMovedBack},
        FaultCase{"remove_aside_fails", {{kRemoveAside, kDenied}}, true, false, true, Left::NewAndAside, kFallback},
        FaultCase{"remove_aside_fails_read_only",
                  {{kRemoveAside, kDenied}},
                  false,
                  true,
                  true,
                  Left::NewAndAside,
                  kFallback}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sonomark::test
