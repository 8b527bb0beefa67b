// A FileSystem over the real one that ends the process at its `killAt`th
// write-side call, before making it, as when the host is killed there; with
// 0 it only counts. Every write-side call is logged in order, so call N of a
// counting run's log() is where a run with `killAt` N dies.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "forwarding_file_system.h"

namespace sonomark::test {

class KillingFileSystem final : public ForwardingFileSystem {
 public:
  explicit KillingFileSystem(int killAt) : killAt_(killAt) {}

  // "<file> <call>" for a file's calls, where <file> is "file" for one
  // opened, "side" for one made by createSide() and "leftover" for one found
  // by openSide(); the call alone for the file system's ("createSide",
  // "replace", "syncFolder", "remove").
  const std::vector<std::string>& log() const { return log_; }
  int calls() const { return static_cast<int>(log_.size()); }

  std::unique_ptr<File> open(const PathString& path) override { return wrap("file", platform().open(path)); }
  std::unique_ptr<File> createSide(const PathString& target, const PathString& side, SidePlace place) override {
    step("createSide");
    return wrap("side", platform().createSide(target, side, place));
  }
  std::unique_ptr<File> openSide(const PathString& side) override {
    return wrap("leftover", platform().openSide(side));
  }
  bool replace(const PathString& from, const PathString& to, const PathString& aside) override {
    step("replace");
    return platform().replace(from, to, aside);
  }
  bool syncFolder(const PathString& path) override {
    step("syncFolder");
    return platform().syncFolder(path);
  }
  bool remove(const PathString& path) override {
    step("remove");
    return platform().remove(path);
  }

 private:
  void step(const std::string& what) {
    log_.push_back(what);
    if (calls() == killAt_) std::_Exit(0);
  }

  // reserve() changes no byte and no length: nothing for a kill to leave
  // half done.
  class Killing final : public ForwardingFile {
   public:
    Killing(KillingFileSystem& fs, std::string name, std::unique_ptr<File> real)
        : ForwardingFile(std::move(real)), fs_(fs), name_(std::move(name)) {}
    bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
      fs_.step(name_ + " write");
      return ForwardingFile::write(offset, buf, n);
    }
    bool truncate(std::uint64_t length) override {
      fs_.step(name_ + " truncate");
      return ForwardingFile::truncate(length);
    }
    bool sync() override {
      fs_.step(name_ + " sync");
      return ForwardingFile::sync();
    }

   private:
    KillingFileSystem& fs_;
    std::string name_;
  };

  std::unique_ptr<File> wrap(const char* name, std::unique_ptr<File> real) {
    if (!real) return nullptr;
    return std::make_unique<Killing>(*this, name, std::move(real));
  }

  int killAt_;
  std::vector<std::string> log_;
};

// Where a killed save is made. On Windows a death test's child runs the
// test again from its start, making copies of its own: the parent names its
// copy in the environment, which the child inherits, so the save that dies
// is made on the file the parent then checks. (A POSIX child is a fork and
// has the parent's copy already; the same code does no harm there.)
inline std::filesystem::path killTargetFromEnvironment() {
#ifdef _WIN32
  const wchar_t* named = _wgetenv(L"SONOMARK_KILL_TARGET");
#else
  const char* named = std::getenv("SONOMARK_KILL_TARGET");
#endif
  return named ? std::filesystem::path(named) : std::filesystem::path();
}
// Read once, as the process starts: empty in the parent.
inline const std::filesystem::path kInheritedKillTarget = killTargetFromEnvironment();

// The file the next death test's save is to be made on: `own` in the
// parent, which names it for a child to come; the parent's in a child.
inline std::filesystem::path killTarget(const std::filesystem::path& own) {
  if (!kInheritedKillTarget.empty()) return kInheritedKillTarget;
#ifdef _WIN32
  _wputenv_s(L"SONOMARK_KILL_TARGET", own.c_str());
#else
  setenv("SONOMARK_KILL_TARGET", own.c_str(), 1);
#endif
  return own;
}

// The way a save went, told from a counting run's log.
enum class SavePath {
  Nothing,            // wrote nothing
  InPlace,            // one write to the file, no side file
  InPlaceOrdered,     // several writes to the file, no side file
  InPlaceWithRecord,  // a side file made, no replace
  Rewrite,            // a copy put in place of the file
};

inline const char* savePathName(SavePath p) {
  switch (p) {
    case SavePath::Nothing:
      return "Nothing";
    case SavePath::InPlace:
      return "InPlace";
    case SavePath::InPlaceOrdered:
      return "InPlaceOrdered";
    case SavePath::InPlaceWithRecord:
      return "InPlaceWithRecord";
    case SavePath::Rewrite:
      return "Rewrite";
  }
  return "?";
}

inline bool changesFile(const std::string& call) { return call == "file write" || call == "file truncate"; }

inline SavePath savePathOf(const std::vector<std::string>& log) {
  int writes = 0;
  bool side = false;
  for (const std::string& call : log) {
    if (call == "replace") return SavePath::Rewrite;
    side = side || call == "createSide";
    writes += changesFile(call);
  }
  if (side) return SavePath::InPlaceWithRecord;
  return writes > 1 ? SavePath::InPlaceOrdered : writes == 1 ? SavePath::InPlace : SavePath::Nothing;
}

// The kill points (1-based, as for KillingFileSystem) that fall while a
// record is in the side file and after one write to the file but before
// another: only the record can make such a kill's file whole again.
inline std::vector<int> killsBetweenRecordedWrites(const std::vector<std::string>& log) {
  std::vector<int> out;
  if (savePathOf(log) != SavePath::InPlaceWithRecord) return out;
  std::size_t from = 0;
  while (from < log.size() && log[from] != "createSide") ++from;
  std::size_t to = from;
  while (to < log.size() && log[to] != "remove") ++to;
  // Calls before index i are done when a kill at call i + 1 strikes.
  int writesDone = 0, writesLeft = 0;
  for (std::size_t i = from; i < to; ++i) writesLeft += changesFile(log[i]);
  for (std::size_t i = from; i < to; ++i) {
    if (writesDone > 0 && writesLeft > 0) out.push_back(static_cast<int>(i) + 1);
    const bool w = changesFile(log[i]);
    writesDone += w;
    writesLeft -= w;
  }
  return out;
}

}  // namespace sonomark::test
