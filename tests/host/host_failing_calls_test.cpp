// Host calls that fail: every call of atom_alloc, gensym and sysmem_newptr a
// get, a set or an open makes is failed in turn, one run per call. The box
// must answer the documented error or succeed, and go on working.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin.h"
#include "scratch.h"
#include "tag/tag_field.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

struct HostCall {
  int id;
  const char* name;
};
const HostCall kCalls[] = {
    {PLIMSA_HOST_CALL_ATOM_ALLOC, "atom_alloc"},
    {PLIMSA_HOST_CALL_GENSYM, "gensym"},
    {PLIMSA_HOST_CALL_SYSMEM_NEWPTR, "sysmem_newptr"},
};

const char* const kFixtures[] = {"tagged.mp3", "tagged.flac"};

// Disarms on every way out, so a failed assertion cannot leave a call armed
// for the next test.
struct Disarm {
  ~Disarm() { plimsa_host_fail_off(); }
};

// How many calls of `call` `run` makes.
long countCalls(int call, const std::function<void()>& run) {
  Disarm disarm;
  EXPECT_EQ(plimsa_host_fail_call(call, 0), PLIMSA_ERR_NONE);
  run();
  plimsa_host_fail_off();
  return plimsa_host_call_count(call);
}

// Runs `run` with the nth call of `call` failing.
void failNth(int call, long n, const std::function<void()>& run) {
  Disarm disarm;
  ASSERT_EQ(plimsa_host_fail_call(call, n), PLIMSA_ERR_NONE);
  run();
}

t_object* attrOf(const char* name) { return class_attr_get(loadSonomark(), gensym(name)); }

struct Answer {
  t_plimsa_err err = PLIMSA_ERR_GENERIC;
  std::vector<t_atom> atoms;
};

// A get straight through the host, with nothing interned on the way, so the
// only calls counted are the getter's.
Answer get(const Box& box, t_object* attr) {
  Answer a;
  long ac = 0;
  t_atom* av = nullptr;
  a.err = plimsa_host_attr_get(box.get(), attr, &ac, &av);
  if (av) a.atoms.assign(av, av + ac);
  sysmem_freeptr(av);
  return a;
}

std::string describe(const Answer& a) {
  std::string s = "error " + std::to_string(a.err) + ":";
  for (const t_atom& atom : a.atoms) {
    if (atom_gettype(&atom) == A_SYM)
      s += std::string(" \"") + atom_getsym(&atom)->s_name + "\"";
    else if (atom_gettype(&atom) == A_LONG)
      s += " " + std::to_string(atom_getlong(&atom));
    else
      s += " type " + std::to_string(atom_gettype(&atom));
  }
  return s;
}

// The attributes a get can ask for: the table's and `file`.
std::vector<const char*> getterNames() {
  std::vector<const char*> names;
  for (const TagFieldInfo& row : tagFields()) names.push_back(row.name);
  names.push_back("file");
  return names;
}

class FailingCalls : public testing::TestWithParam<const char*> {};

TEST(FailingCallsSwitch, FailsOnlyTheNthCallTheWayEachFunctionReportsIt) {
  for (const HostCall& call : kCalls) {
    SCOPED_TRACE(call.name);
    Disarm disarm;
    ASSERT_EQ(plimsa_host_fail_call(call.id, 2), PLIMSA_ERR_NONE);
    for (int i = 1; i <= 3; ++i) {
      const bool fails = i == 2;
      switch (call.id) {
        case PLIMSA_HOST_CALL_ATOM_ALLOC: {
          long ac = 0;
          t_atom* av = nullptr;
          char alloc = 0;
          EXPECT_EQ(atom_alloc(&ac, &av, &alloc), fails ? PLIMSA_ERR_OUT_OF_MEMORY : PLIMSA_ERR_NONE) << i;
          EXPECT_EQ(ac, fails ? 0 : 1) << i;
          EXPECT_EQ(alloc, fails ? 0 : 1) << i;
          EXPECT_EQ(av == nullptr, fails) << i;
          sysmem_freeptr(av);
          break;
        }
        case PLIMSA_HOST_CALL_GENSYM:
          EXPECT_EQ(gensym("failing-calls") == nullptr, fails) << i;
          break;
        default: {
          void* p = sysmem_newptr(8);
          EXPECT_EQ(p == nullptr, fails) << i;
          sysmem_freeptr(p);
        }
      }
    }
    EXPECT_EQ(plimsa_host_call_count(call.id), 3);
    plimsa_host_fail_off();
    EXPECT_NE(gensym("failing-calls"), nullptr);
    EXPECT_EQ(plimsa_host_call_count(call.id), 3) << "counted while off";
  }
  EXPECT_EQ(plimsa_host_fail_call(-1, 1), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(plimsa_host_fail_call(3, 1), PLIMSA_ERR_GENERIC);
  EXPECT_EQ(plimsa_host_fail_call(PLIMSA_HOST_CALL_GENSYM, -1), PLIMSA_ERR_GENERIC);
}

// A getter whose call fails answers out of memory with no atom, or answers
// exactly what it answers when nothing fails; then it works again.
TEST_P(FailingCalls, GettersAnswerOutOfMemoryOrTheValue) {
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  Box box;
  box.read(scratch.copy(GetParam()).string());
  ASSERT_TRUE(takeConsoleLines().empty());
  for (const char* name : getterNames()) {
    SCOPED_TRACE(name);
    t_object* attr = attrOf(name);
    ASSERT_NE(attr, nullptr);
    const Answer expected = get(box, attr);
    ASSERT_EQ(expected.err, PLIMSA_ERR_NONE);
    ASSERT_EQ(expected.atoms.size(), 1u) << "a fixture field is empty: " << describe(expected);
    long total = 0;
    for (const HostCall& call : kCalls) {
      SCOPED_TRACE(call.name);
      const long count = countCalls(call.id, [&] { get(box, attr); });
      total += count;
      for (long n = 1; n <= count; ++n) {
        Answer got;
        failNth(call.id, n, [&] { got = get(box, attr); });
        const bool refused = got.err == PLIMSA_ERR_OUT_OF_MEMORY && got.atoms.empty();
        EXPECT_TRUE(refused || describe(got) == describe(expected))
            << "call " << n << " of " << count << " failed: " << describe(got);
        EXPECT_EQ(describe(get(box, attr)), describe(expected)) << "after call " << n;
      }
    }
    EXPECT_GT(total, 0) << "a get that asks the host for nothing tests nothing here";
  }
  EXPECT_TRUE(takeConsoleLines().empty());
}

// The value a set writes: a text unlike every fixture's, or a new number.
t_atom newValue(const TagFieldInfo& row) {
  return row.kind == FieldKind::Text ? symAtom("Neu ☃ failing") : longAtom(1987);
}

// A set whose call fails leaves the file as it was or as a set that went
// through leaves it, never in between, and the box still reads and writes.
TEST_P(FailingCalls, SettersWriteAllOrNothing) {
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  const std::vector<char> before = readBytes(fixturePath(GetParam()));
  int copies = 0;
  const auto freshBox = [&](Box& box) {
    const fs::path path = scratch.copy(GetParam(), std::to_string(copies++) + "-" + GetParam());
    box.read(path.string());
    return path;
  };
  for (const TagFieldInfo& row : tagFields()) {
    SCOPED_TRACE(row.name);
    t_object* attr = attrOf(row.name);
    ASSERT_NE(attr, nullptr);
    t_atom value = newValue(row);
    const auto set = [&](const Box& box) { return plimsa_host_attr_set(box.get(), attr, 1, &value); };

    long counts[3] = {};
    Answer old, written;
    std::vector<char> after;
    for (const HostCall& call : kCalls) {
      Box reference;
      const fs::path path = freshBox(reference);
      old = get(reference, attr);
      counts[call.id] = countCalls(call.id, [&] { EXPECT_EQ(set(reference), PLIMSA_ERR_NONE); });
      written = get(reference, attr);
      after = readBytes(path);
    }
    ASSERT_NE(after, before);

    for (const HostCall& call : kCalls) {
      SCOPED_TRACE(call.name);
      for (long n = 1; n <= counts[call.id]; ++n) {
        Box box;
        const fs::path path = freshBox(box);
        failNth(call.id, n, [&] { set(box); });
        const std::vector<char> bytes = readBytes(path);
        const bool unchanged = bytes == before;
        EXPECT_TRUE(unchanged || bytes == after) << "call " << n << " failed: the file is half written";
        EXPECT_EQ(describe(get(box, attr)), describe(unchanged ? old : written)) << "call " << n;
        EXPECT_EQ(set(box), PLIMSA_ERR_NONE) << "call " << n;
        EXPECT_EQ(readBytes(path), after) << "call " << n;
      }
    }
  }
  takeConsoleLines();
}

// One way of opening a file into a box that holds another.
struct OpenWay {
  const char* label;
  const char* message;  // sent with the name; null: the name is set as `file`
  bool bareName;        // the name goes bare, to be found in the search path
  bool dialog;          // no name: the file is the dialog's answer
};
const OpenWay kOpenWays[] = {
    {"read", "read", false, false},
    {"read from the search path", "read", true, false},
    {"read from the dialog", "read", false, true},
    {"open", "open", false, false},
    {"set file", nullptr, false, false},
};

// Opening a file while a call fails either opens it, saying nothing, or posts
// one of the documented lines and keeps the file held before.
TEST(FailingCallsOpen, EitherOpensOrSaysWhy) {
  ASSERT_NE(loadSonomark(), nullptr);
  ScratchDir scratch;
  const std::string held = scratch.copy("tagged.mp3").string();
  const fs::path wanted = scratch.copy("tagged.flac");
  char native[PLIMSA_MAX_PATH_CHARS] = {};
  t_object* fileAttr = attrOf("file");
  t_object* titleAttr = attrOf("title");
  ASSERT_NE(fileAttr, nullptr);
  ASSERT_NE(titleAttr, nullptr);
  ASSERT_NE(plimsa_host_path_add(scratch.path().string().c_str()), 0);
  struct ClearPath {
    ~ClearPath() { plimsa_host_path_clear(); }
  } clearPath;

  for (const OpenWay& way : kOpenWays) {
    SCOPED_TRACE(way.label);
    const std::string requested = way.bareName ? wanted.filename().string() : wanted.string();
    t_atom name = symAtom(requested.c_str());
    t_symbol* message = way.message ? gensym(way.message) : nullptr;
    // Everything the way needs is interned and queued before any call is
    // armed, so only the box's own calls are counted.
    const auto prepare = [&](Box& box) {
      box.read(held);
      if (way.dialog) {
        ASSERT_EQ(plimsa_host_dialog_push(wanted.string().c_str()), PLIMSA_ERR_NONE);
      }
    };
    const auto open = [&](Box& box) {
      if (!message)
        plimsa_host_attr_set(box.get(), fileAttr, 1, &name);
      else
        plimsa_host_send(box.get(), message, way.dialog ? 0 : 1, way.dialog ? nullptr : &name);
    };

    long counts[3] = {};
    Answer heldFile, heldTitle, openedFile, openedTitle;
    for (const HostCall& call : kCalls) {
      Box reference;
      prepare(reference);
      heldFile = get(reference, fileAttr);
      heldTitle = get(reference, titleAttr);
      counts[call.id] = countCalls(call.id, [&] { open(reference); });
      openedFile = get(reference, fileAttr);
      openedTitle = get(reference, titleAttr);
    }
    ASSERT_TRUE(takeConsoleLines().empty());
    ASSERT_NE(describe(openedFile), describe(heldFile));
    ASSERT_EQ(openedFile.atoms.size(), 1u);
    ASSERT_EQ(
        path_nameconform(atom_getsym(&openedFile.atoms[0])->s_name, native, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE), 0);
    // A symbol the host has no memory for is an open out of memory.
    const std::vector<std::string> allowed = {"sonomark: error opening file: " + std::string(native),
                                              "sonomark: out of memory opening file: " + std::string(native),
                                              "sonomark: file not found: " + requested};
    EXPECT_GT(counts[0] + counts[1] + counts[2], 0) << "an open that asks the host for nothing tests nothing here";

    for (const HostCall& call : kCalls) {
      SCOPED_TRACE(call.name);
      for (long n = 1; n <= counts[call.id]; ++n) {
        Box box;
        prepare(box);
        takeConsoleLines();
        failNth(call.id, n, [&] { open(box); });
        plimsa_host_dialog_clear();
        const std::vector<std::string> lines = takeConsoleLines();
        const Answer file = get(box, fileAttr), title = get(box, titleAttr);
        if (lines.empty()) {
          EXPECT_EQ(describe(file), describe(openedFile)) << "call " << n << " failed and nothing was said";
          EXPECT_EQ(describe(title), describe(openedTitle)) << "call " << n;
        } else {
          ASSERT_EQ(lines.size(), 1u) << "call " << n << ": " << lines[0];
          EXPECT_NE(std::find(allowed.begin(), allowed.end(), lines[0]), allowed.end())
              << "call " << n << ": " << lines[0];
          EXPECT_EQ(describe(file), describe(heldFile)) << "call " << n;
          EXPECT_EQ(describe(title), describe(heldTitle)) << "call " << n;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FailingCalls, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string label = param.param;
                           for (char& c : label)
                             if (c == '.') c = '_';
                           return label;
                         });

}  // namespace
}  // namespace sonomark::test
