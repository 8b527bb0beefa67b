// A box that runs out of memory: a title far beyond any tag, set under a cap
// on the address space (in a child process, so the cap is its own), must be
// told like any failed save, leave the file as it was, and leave the box
// working once memory is back. And every message and attribute that reaches
// the tag layer, with each of its allocations failed in turn: no exception
// reaches the host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "address_space_cap.h"
#include "child_process.h"
#include "plugin.h"
#include "scratch.h"

namespace {

// The allocation to fail (counted from 1 while armed; 0 fails none), and
// the count so far. The plug-in's allocations come here too: this program
// replaces the global operator new.
std::atomic<bool> gArmed{false};
std::atomic<long> gCount{0}, gFailAt{0};

void* allocate(std::size_t n) {
  if (gArmed.load(std::memory_order_relaxed)) {
    const long k = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (k == gFailAt.load(std::memory_order_relaxed)) throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too, so that every new and delete pair goes through here
// (a sanitizer's own new would not match this delete).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// The library's ID3v2 code keeps frames through raw pointers: an allocation
// failed part way through a parse or an edit leaks the frames made so far.
// Its leaks, under out-of-memory only; the sweep still runs under the
// sanitizer for what else it finds.
#if defined(__SANITIZE_ADDRESS__)
#define SONOMARK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONOMARK_TEST_ASAN 1
#endif
#endif
#ifdef SONOMARK_TEST_ASAN
extern "C" const char* __lsan_default_suppressions() { return "leak:TagLib::ID3v2::\n"; }
#endif

namespace sonomark::test {
namespace {

enum ChildResult : int { Done, NotRead, NoCap, WrongCode, WrongLines, FileChanged, WrongTitle, Unusable };

const char* const kWhat[] = {"done",
                             "the fixture did not read",
                             "the cap could not be set",
                             "the set did not answer PLIMSA_ERR_GENERIC",
                             "the console did not say, once, that the file could not be saved",
                             "the file changed",
                             "the box no longer shows the file's title",
                             "the box failed once memory was back"};

TEST(HostMemory, HugeTitleUnderAMemoryCapIsAnErrorSavingAndTheBoxGoesOn) {
  if (!kAddressSpaceCapWorks) GTEST_SKIP() << kAddressSpaceCapSkip;
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  const std::string path = scratch.copy("tagged.mp3", "song.mp3").string();
  const std::vector<char> before = readBytes(path);
  const ChildOutcome out = runInChild(
      [&] {
        constexpr std::uint64_t kMiB = 1024 * 1024;
        Box box;
        box.read(path);
        if (box.text("title") != "Grüße 日本") return NotRead;
        // The host keeps its own copy of a symbol's text: made before the cap.
        const t_atom huge = symAtom(std::string(100 * kMiB, 't').c_str());
        takeConsoleLines();
        if (!capAddressSpace(64 * kMiB)) return NoCap;
        const t_plimsa_err err = box.setAttr("title", {huge});
        liftAddressSpaceCap();
        const std::vector<std::string> lines = takeConsoleLines();
        if (err != PLIMSA_ERR_GENERIC) return WrongCode;
        if (lines != std::vector<std::string>{"sonomark: error saving file: " + path + ": out of memory"}) {
          for (const std::string& line : lines) std::fprintf(stderr, "console: %s\n", line.c_str());
          return WrongLines;
        }
        if (readBytes(path) != before) return FileChanged;
        if (box.text("title") != "Grüße 日本") return WrongTitle;
        if (box.setAttr("title", {symAtom("After")}) != PLIMSA_ERR_NONE || box.text("title") != "After") {
          return Unusable;
        }
        return Done;
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(out.finished) << out.what;
  ASSERT_NE(out.exitCode, 125) << "an exception reached the host";
  ASSERT_TRUE(out.exitCode >= Done && out.exitCode <= Unusable) << out.what;
  EXPECT_EQ(out.exitCode, Done) << kWhat[out.exitCode];
}

// What reached the host's fault handler: a plug-in call that threw.
std::vector<std::string>& faults() {
  static std::vector<std::string> f;
  return f;
}
void PLIMSA_CDECL onFault(void*, const char* who, const char* what) {
  faults().push_back(std::string(who) + ": " + (what ? what : "?"));
}

struct Disarm {
  ~Disarm() { gArmed = false; }
};

// Runs `call` with the `at`th allocation failed (none when 0); the number
// of allocations it made.
long withFailure(long at, const std::function<void()>& call) {
  Disarm disarm;
  gCount = 0;
  gFailAt = at;
  gArmed = true;
  call();
  gArmed = false;
  return gCount;
}

enum class Kind { Message, Set, Get };

struct HandlerCase {
  const char* label;
  Kind kind;
  const char* name;  // the message or attribute
  std::vector<t_atom> (*atoms)(const std::string& folder);
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.label; }

t_atom text(const std::string& s) { return symAtom(s.c_str()); }
std::vector<t_atom> none(const std::string&) { return {}; }

const HandlerCase kHandlers[] = {
    {"read", Kind::Message, "read", [](const std::string& d) { return std::vector<t_atom>{text(d + "/song.mp3")}; }},
    {"settag", Kind::Message, "settag",
     [](const std::string&) {
       return std::vector<t_atom>{text("mood"), text("calm"), longAtom(7)};
     }},
    {"gettag", Kind::Message, "gettag", [](const std::string&) { return std::vector<t_atom>{text("title")}; }},
    {"tags", Kind::Message, "tags", none},
    {"setpicture", Kind::Message, "setpicture",
     [](const std::string& d) {
       return std::vector<t_atom>{text(d + "/cover.png"), longAtom(4), text("back")};
     }},
    {"getpicture", Kind::Message, "getpicture",
     [](const std::string& d) {
       return std::vector<t_atom>{longAtom(0), text(d + "/out.jpg")};
     }},
    {"pictures", Kind::Message, "pictures", none},
    {"clearpictures", Kind::Message, "clearpictures", none},
    {"set_title", Kind::Set, "title", [](const std::string&) { return std::vector<t_atom>{text("Set, failing")}; }},
    {"get_title", Kind::Get, "title", none},
    {"set_year", Kind::Set, "year", [](const std::string&) { return std::vector<t_atom>{longAtom(1984)}; }},
    {"get_tagtypes", Kind::Get, "tagtypes", none},
};

class HandlerAllocations : public testing::TestWithParam<HandlerCase> {};

// Each allocation of the call failed in turn, on a box with a file holding
// a picture: no throw reaches the host, and once memory is back the box
// reads its file again. Only host calls run while allocations fail: what
// the test needs is made before.
TEST_P(HandlerAllocations, EachFailedInTurnNeverReachesTheHost) {
  const HandlerCase& c = GetParam();
  ASSERT_NE(loadSonomark(), nullptr);
  plimsa_host_set_fault_handler(onFault, nullptr);
  ScratchDir scratch;
  const std::string folder = scratch.path().string();
  scratch.copy("tagged.mp3", "song.mp3");
  scratch.copy("cover.png");
  scratch.copy("cover.jpg");
  Box box;
  box.read(folder + "/song.mp3");
  box.send("setpicture", {text(folder + "/cover.jpg")});
  ASSERT_EQ(box.text("title"), "Grüße 日本");
  std::vector<t_atom> atoms = c.atoms(folder);
  t_symbol* message = gensym(c.name);
  t_object* attr = class_attr_get(plimsa_host_class_of(box.get()), message);
  ASSERT_TRUE(c.kind == Kind::Message || attr) << c.name;
  auto call = [&] {
    const long ac = static_cast<long>(atoms.size());
    t_atom* av = atoms.empty() ? nullptr : atoms.data();
    if (c.kind == Kind::Message) {
      plimsa_host_send(box.get(), message, ac, av);
    } else if (c.kind == Kind::Set) {
      plimsa_host_attr_set(box.get(), attr, ac, av);
    } else {
      long got = 0;
      t_atom* answer = nullptr;
      plimsa_host_attr_get(box.get(), attr, &got, &answer);
      if (answer) sysmem_freeptr(answer);
    }
  };
  faults().clear();
  const long made = withFailure(0, call);
  ASSERT_GT(made, 0) << "the call allocates nothing: the replaced allocation does not reach the plug-in";
  std::vector<long> thrown;
  for (long at = 1; at <= made; ++at) {
    withFailure(at, call);
    if (!faults().empty()) thrown.push_back(at);
    faults().clear();
    takeConsoleLines();
    box.read(folder + "/song.mp3");
    const std::string title = box.text("title");
    if (title.empty() || title[0] == '?') {
      ADD_FAILURE() << "with allocation " << at << " of " << made << " failed, the box no longer reads its file";
      break;
    }
  }
  takeConsoleLines();
  EXPECT_TRUE(thrown.empty()) << thrown.size() << " of " << made
                              << " failed allocations threw into the host, the first the "
                              << (thrown.empty() ? 0 : thrown.front()) << "th";
  plimsa_host_set_fault_handler(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerAllocations, testing::ValuesIn(kHandlers),
                         [](const testing::TestParamInfo<HandlerCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace sonomark::test
