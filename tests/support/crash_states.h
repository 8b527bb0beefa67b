// What a power loss during a save can leave on disk. RecordingFileSystem
// logs, with their data, the calls of a save that change the disk; the
// generator replays that log against the folder as it was before the save
// and hands out every state a crash at any moment may leave, under a weak
// model of the file system or an ordered one (docs/power-loss.md).
// POSIX only: files are told apart by their inode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tag/fs/file_system.h"

namespace sonomark::test {

// One call that changed the disk. Files are numbered as the recorder met
// them (inode), names are entries of the recorded folder.
struct DiskOp {
  enum class Kind { Create, Write, Truncate, Sync, Replace, Remove, SyncFolder };
  Kind kind = Kind::Sync;
  int inode = -1;            // Create, Write, Truncate, Sync
  std::string name;          // Create, Remove; Replace: the name moved
  std::string to;            // Replace: the name it takes
  std::uint64_t offset = 0;  // Write
  std::vector<char> bytes;   // Write
  std::uint64_t length = 0;  // Truncate: the new length; Write: the file's length before it

  std::string describe() const;
};

// A folder before a save and the save's calls.
struct Recording {
  std::map<std::string, int> names;           // name -> inode, before the first call
  std::map<int, std::vector<char>> contents;  // inode -> bytes, likewise
  std::vector<DiskOp> ops;
  std::size_t returnedAt = static_cast<std::size_t>(-1);  // ops done when the set returned success
  std::vector<std::string> problems;                      // calls the model cannot follow
};

// A FileSystem over FileSystem::platform() that, from start() on, logs every
// call that changes the disk inside one folder.
class RecordingFileSystem final : public FileSystem {
 public:
  RecordingFileSystem();
  ~RecordingFileSystem() override;

  // Snapshots `folder` (its regular files) and logs from here on.
  void start(const std::filesystem::path& folder);
  // Marks the set as returned with success: a crash after this point must
  // find the new value.
  void returned() { recording_.returnedAt = recording_.ops.size(); }
  const Recording& recording() const { return recording_; }

  std::unique_ptr<File> open(const PathString& path) override;
  bool identity(const PathString& path, FileIdentity& out) override;
  PathString resolve(const PathString& path) override;
  std::unique_ptr<File> createSide(const PathString& target, const PathString& side, SidePlace place) override;
  std::unique_ptr<File> openSide(const PathString& side) override;
  bool replace(const PathString& from, const PathString& to, const PathString& aside) override;
  bool syncFolder(const PathString& path) override;
  bool remove(const PathString& path) override;

  // For the files it hands out: logs `op` once started.
  void log(DiskOp op);

 private:
  // The name of `path` inside the recorded folder; empty (and a problem
  // noted) when it lies elsewhere.
  std::string nameIn(const PathString& path, const char* call);
  int inodeOf(File& file);
  std::unique_ptr<File> wrap(std::unique_ptr<File> real, int inode);

  std::filesystem::path folder_;
  bool started_ = false;
  Recording recording_;
  std::map<std::uint64_t, int> inodes_;  // the system's inode -> ours
  int nextInode_ = 1;
};

enum class CrashModel {
  Weak,     // each op not yet durable persists or not, independently; writes by sector
  Ordered,  // ops not yet durable persist as a prefix in log order, the last one possibly torn
};
const char* modelName(CrashModel model);

// One state a crash can leave: the folder's files.
struct CrashState {
  std::size_t crashAfter = 0;  // ops that had run
  bool afterReturn = false;    // the set had returned success
  std::map<std::string, std::vector<char>> files;
  std::string persisted;  // which ops not yet durable reached the disk, for reports
};

struct CrashStateCount {
  std::size_t states = 0;  // distinct states handed out
  bool sampled = false;    // some crash points had more than their share, so some were drawn
  std::uint64_t seed = 0;
};

inline constexpr std::size_t kSectorSize = 512;

// Calls `visit` once for each distinct state a crash after any op of
// `recording` can leave under `model`. When a crash point has more states
// than its share of `limit`, that share is drawn at random with `seed`
// (the states where all or none of the ops persisted always among them).
CrashStateCount forEachCrashState(const Recording& recording, CrashModel model, std::size_t limit, std::uint64_t seed,
                                  const std::function<void(const CrashState&)>& visit);

}  // namespace sonomark::test
