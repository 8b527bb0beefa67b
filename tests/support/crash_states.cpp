/*
 * Passes file operations on to the real platform, logs those that change the disk, and rebuilds
 * from the log what a folder could hold after a crash. start() takes a snapshot of the folder, and
 * operations are logged only from then on. For each possible crash point, forEachCrashState()
 * builds a CrashPoint, which sorts the parts of the logged operations into durable ones and free
 * ones that may be lost. Each choice of free parts is replayed in log order on a Disk that begins
 * as the snapshot. Small inode numbers tie data to files, so contents follow a rename.
 */
#include "crash_states.h"

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <unordered_set>

#include "scratch.h"
#include "tag/save/fnv1a.h"

namespace fs = std::filesystem;

namespace sonomark::test {

// ---- Recording -----------------------------------------------------------

namespace {

// Wraps one open file. Each change goes to the real file first and is logged only if it succeeded,
// so the log never holds a change that was reported as failed. It keeps a reference to the file
// system, which must outlive it.
class RecordingFile final : public File {
 public:
  RecordingFile(RecordingFileSystem& fs, std::unique_ptr<File> real, int inode)
      : fs_(fs), real_(std::move(real)), inode_(inode) {}

  std::int64_t read(std::uint64_t offset, void* buf, std::size_t n) override { return real_->read(offset, buf, n); }
  bool write(std::uint64_t offset, const void* buf, std::size_t n) override {
    // The old size has to be read before the write. It goes into op.length, where unitsOf()
    // compares it with the end of the write to see whether the file grew. In a Truncate the same
    // field holds the new length.
    std::uint64_t before = 0;
    if (!real_->size(before)) return false;
    if (!real_->write(offset, buf, n)) return false;
    DiskOp op;
    op.kind = DiskOp::Kind::Write;
    op.inode = inode_;
    op.offset = offset;
    op.bytes.assign(static_cast<const char*>(buf), static_cast<const char*>(buf) + n);
    op.length = before;
    fs_.log(std::move(op));
    return true;
  }
  bool size(std::uint64_t& out) override { return real_->size(out); }
  bool truncate(std::uint64_t length) override {
    if (!real_->truncate(length)) return false;
    DiskOp op;
    op.kind = DiskOp::Kind::Truncate;
    op.inode = inode_;
    op.length = length;
    fs_.log(std::move(op));
    return true;
  }
  // Only allocates: nothing a reader sees changes.
  bool reserve(std::uint64_t length) override { return real_->reserve(length); }
  bool sync() override {
    if (!real_->sync()) return false;
    DiskOp op;
    op.kind = DiskOp::Kind::Sync;
    op.inode = inode_;
    fs_.log(std::move(op));
    return true;
  }
  bool identity(FileIdentity& out) override { return real_->identity(out); }
  bool writable() const override { return real_->writable(); }

 private:
  RecordingFileSystem& fs_;
  std::unique_ptr<File> real_;
  int inode_;
};

}  // namespace

std::string DiskOp::describe() const {
  const std::string file = "file" + std::to_string(inode);
  switch (kind) {
    case Kind::Create:
      return "create " + name + " (" + file + ")";
    case Kind::Write:
      return "write " + file + " @" + std::to_string(offset) + " +" + std::to_string(bytes.size());
    case Kind::Truncate:
      return "truncate " + file + " to " + std::to_string(length);
    case Kind::Sync:
      return "sync " + file;
    case Kind::Replace:
      return "replace " + name + " -> " + to;
    case Kind::Remove:
      return "remove " + name;
    case Kind::SyncFolder:
      return "syncFolder";
  }
  return "?";
}

RecordingFileSystem::RecordingFileSystem() = default;
RecordingFileSystem::~RecordingFileSystem() = default;

void RecordingFileSystem::start(const fs::path& folder) {
  // Made canonical because nameIn() compares parents in the same form, so a folder reached through
  // a symlink still matches.
  folder_ = fs::weakly_canonical(folder);
  recording_ = Recording{};
  for (const fs::directory_entry& e : fs::directory_iterator(folder_)) {
    struct stat st;
    if (!e.is_regular_file() || ::stat(e.path().c_str(), &st) != 0) continue;
    const auto ino = static_cast<std::uint64_t>(st.st_ino);
    // Two hard links to one file get the same number, so a replayed write shows under both names.
    // The map is not cleared by a new start(), so known files keep their numbers.
    if (!inodes_.count(ino)) inodes_[ino] = nextInode_++;
    recording_.names[e.path().filename().string()] = inodes_[ino];
    recording_.contents[inodes_[ino]] = readBytes(e.path());
  }
  // Set last: until then log() drops every op and nameIn() does not check the folder.
  started_ = true;
}

void RecordingFileSystem::log(DiskOp op) {
  if (started_) recording_.ops.push_back(std::move(op));
}

std::string RecordingFileSystem::nameIn(const PathString& path, const char* call) {
  const fs::path p(path);
  // A path outside the folder does not stop the operation. It is noted in problems, and the op
  // still carries the bare file name.
  if (started_ && fs::weakly_canonical(p.parent_path()) != folder_) {
    recording_.problems.push_back(std::string(call) + " outside the folder: " + path);
  }
  return p.filename().string();
}

int RecordingFileSystem::inodeOf(File& file) {
  FileIdentity id;
  // Zero stands for a file whose identity could not be read. Otherwise a file opened twice gets
  // the same number, so writes through both handles land in one model file.
  if (!file.identity(id)) return 0;
  if (!inodes_.count(id.index)) inodes_[id.index] = nextInode_++;
  return inodes_[id.index];
}

std::unique_ptr<File> RecordingFileSystem::wrap(std::unique_ptr<File> real, int inode) {
  if (!real) return nullptr;
  return std::make_unique<RecordingFile>(*this, std::move(real), inode);
}

std::unique_ptr<File> RecordingFileSystem::open(const PathString& path) {
  std::unique_ptr<File> real = platform().open(path);
  if (!real) return nullptr;
  // Done in a statement of its own: as an argument beside std::move(real), it could run after the
  // pointer was emptied.
  const int inode = inodeOf(*real);
  return wrap(std::move(real), inode);
}

bool RecordingFileSystem::identity(const PathString& path, FileIdentity& out) { return platform().identity(path, out); }

PathString RecordingFileSystem::resolve(const PathString& path) { return platform().resolve(path); }

std::unique_ptr<File> RecordingFileSystem::createSide(const PathString& target, const PathString& side,
                                                      SidePlace place) {
  std::unique_ptr<File> real = platform().createSide(target, side, place);
  if (!real) return nullptr;
  // A new file: its inode number may be one a removed file had.
  FileIdentity id;
  real->identity(id);
  const int inode = nextInode_++;
  // Replaces any older entry, so later opens find the new number while ops already logged keep the
  // number of the removed file.
  inodes_[id.index] = inode;
  DiskOp op;
  op.kind = DiskOp::Kind::Create;
  op.inode = inode;
  op.name = nameIn(side, "createSide");
  log(std::move(op));
  return wrap(std::move(real), inode);
}

std::unique_ptr<File> RecordingFileSystem::openSide(const PathString& side) {
  std::unique_ptr<File> real = platform().openSide(side);
  if (!real) return nullptr;
  const int inode = inodeOf(*real);
  return wrap(std::move(real), inode);
}

bool RecordingFileSystem::replace(const PathString& from, const PathString& to, const PathString& aside) {
  if (!platform().replace(from, to, aside)) return false;
  DiskOp op;
  op.kind = DiskOp::Kind::Replace;
  op.name = nameIn(from, "replace");
  op.to = nameIn(to, "replace");
  log(std::move(op));
  return true;
}

bool RecordingFileSystem::syncFolder(const PathString& path) {
  if (!platform().syncFolder(path)) return false;
  DiskOp op;
  op.kind = DiskOp::Kind::SyncFolder;
  // Called only for its folder check, as this op carries no name. The check looks at the parent,
  // so `path` is a name in the folder, not the folder itself.
  nameIn(path, "syncFolder");
  log(std::move(op));
  return true;
}

bool RecordingFileSystem::remove(const PathString& path) {
  if (!platform().remove(path)) return false;
  DiskOp op;
  op.kind = DiskOp::Kind::Remove;
  op.name = nameIn(path, "remove");
  log(std::move(op));
  return true;
}

// ---- Generating ----------------------------------------------------------

const char* modelName(CrashModel model) { return model == CrashModel::Weak ? "weak" : "ordered"; }

namespace {

// The smallest part of an op that reaches the disk on its own: a whole op,
// or one sector of a write, or the length a write gives its file.
struct Unit {
  std::size_t op = 0;
  // Marks the unit that carries only the new length of a growing write; from and to are then
  // unused.
  bool size = false;
  std::uint64_t from = 0, to = 0;  // a sector's part of the write, in file offsets
};

// If sectors were 512 bytes, a write of 600 bytes at offset 500 would end at 1100 and give the
// parts 500-512, 512-1024 and 1024-1100, plus a size unit if the file was shorter than 1100
// before.
std::vector<Unit> unitsOf(const DiskOp& op, std::size_t index) {
  std::vector<Unit> units;
  switch (op.kind) {
    case DiskOp::Kind::Sync:
    // A sync puts nothing of its own on disk. It only makes earlier ops durable, which durableBy()
    // works out.
    case DiskOp::Kind::SyncFolder:
      break;
    case DiskOp::Kind::Write: {
      const std::uint64_t end = op.offset + op.bytes.size();
      if (end > op.length) units.push_back({index, true, 0, 0});
      for (std::uint64_t s = op.offset / kSectorSize * kSectorSize; s < end; s += kSectorSize) {
        units.push_back({index, false, std::max(s, op.offset), std::min(s + kSectorSize, end)});
      }
      break;
    }
    default:
      // Create, truncate, replace and remove persist whole or not at all.
      units.push_back({index, false, 0, 0});
  }
  return units;
}

bool isDataOp(DiskOp::Kind k) { return k == DiskOp::Kind::Write || k == DiskOp::Kind::Truncate; }

// The index of the first later op that makes op `i` durable; ops.size() if none.
std::size_t durableBy(const std::vector<DiskOp>& ops, std::size_t i) {
  // Contents wait for a sync of their own file, names for a folder sync. After create, write and
  // sync, the data is durable but the create is not, so the new file can still be lost with its
  // data until syncFolder.
  for (std::size_t j = i + 1; j < ops.size(); ++j) {
    if (isDataOp(ops[i].kind) ? ops[j].kind == DiskOp::Kind::Sync && ops[j].inode == ops[i].inode
                              : ops[j].kind == DiskOp::Kind::SyncFolder) {
      return j;
    }
  }
  return ops.size();
}

// Bytes and length reach the disk separately, so either may be ahead of the other. files() settles
// it by cutting surplus bytes or filling up with zeros.
struct Inode {
  std::vector<char> data;  // may run past `length` (sectors whose new length did not persist)
  std::uint64_t length = 0;
};

// The folder during a replay. Names only point to inodes, so a rename moves no data, and a file
// whose name is gone can still take writes. Units must be applied in log order.
struct Disk {
  std::map<std::string, int> names;
  std::map<int, Inode> inodes;

  explicit Disk(const Recording& r) : names(r.names) {
    for (const auto& [inode, bytes] : r.contents) inodes[inode] = Inode{bytes, bytes.size()};
  }

  void apply(const DiskOp& op, const Unit& u) {
    switch (op.kind) {
      case DiskOp::Kind::Create:
        inodes[op.inode] = Inode{};
        names[op.name] = op.inode;
        break;
      case DiskOp::Kind::Write: {
        auto it = inodes.find(op.inode);
        if (it == inodes.end()) break;  // its creation was lost, and the write with it
        Inode& f = it->second;
        if (u.size) {
          // The larger length wins, because a write inside the file must not shorten it.
          f.length = std::max<std::uint64_t>(f.length, op.offset + op.bytes.size());
        } else {
          // Only the data grows here, not the length. If the size unit was lost, files() cuts
          // these bytes off again.
          if (f.data.size() < u.to) f.data.resize(static_cast<std::size_t>(u.to), '\0');
          // u.from is a file offset, so the write's own offset is taken off: for the part 512-1024
          // of a write at 500, copying begins at byte 12 of op.bytes.
          std::copy(op.bytes.begin() + static_cast<std::ptrdiff_t>(u.from - op.offset),
                    op.bytes.begin() + static_cast<std::ptrdiff_t>(u.to - op.offset),
                    f.data.begin() + static_cast<std::ptrdiff_t>(u.from));
        }
        break;
      }
      case DiskOp::Kind::Truncate: {
        auto it = inodes.find(op.inode);
        if (it == inodes.end()) break;
        it->second.length = op.length;
        // The cut bytes must really go, or a later write that lengthens the file would bring them
        // back where zeros belong. A longer length needs nothing here, since files() adds the
        // zeros.
        if (it->second.data.size() > op.length) it->second.data.resize(static_cast<std::size_t>(op.length));
        break;
      }
      case DiskOp::Kind::Replace: {
        auto it = names.find(op.name);
        // The source name may be missing because its creation was lost. The rename then does
        // nothing and the target keeps what it had.
        if (it == names.end()) break;
        // Copied out before the erase, which makes `it` invalid.
        const int inode = it->second;
        names.erase(it);
        names[op.to] = inode;
        break;
      }
      case DiskOp::Kind::Remove:
        names.erase(op.name);
        break;
      default:
        break;
    }
  }

  std::map<std::string, std::vector<char>> files() const {
    std::map<std::string, std::vector<char>> out;
    for (const auto& [name, inode] : names) {
      auto it = inodes.find(inode);
      if (it == inodes.end()) continue;
      std::vector<char> bytes = it->second.data;
      bytes.resize(static_cast<std::size_t>(it->second.length), '\0');  // a new length without its data reads zeros
      out[name] = std::move(bytes);
    }
    return out;
  }
};

std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t n) {
  return fnv1a(static_cast<const unsigned char*>(data), n, h);
}

std::uint64_t stateHash(const CrashState& s) {
  std::uint64_t h = kFnv1aStart;
  const char after = s.afterReturn ? 1 : 0;
  // The same files before and after the return count as two states.
  h = fnv(h, &after, 1);
  for (const auto& [name, bytes] : s.files) {
    // The name goes in with its closing zero, and the contents follow their length. Without these
    // borders a file "a" holding "b" could hash like an empty file "ab".
    h = fnv(h, name.data(), name.size() + 1);
    const std::uint64_t n = bytes.size();
    h = fnv(h, &n, sizeof n);
    h = fnv(h, bytes.data(), bytes.size());
  }
  return h;
}

// A draw in [0, 1) that is the same on every platform.
double unitDraw(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

// The states of one crash point as choices over its free units (those not
// yet durable, in log order).
class CrashPoint {
 public:
  CrashPoint(const Recording& r, std::size_t k) {
    for (std::size_t i = 0; i < k; ++i) {
      // The sync must itself come before the crash. With write as op 0 and its sync as op 1, the
      // write is still free at k = 1 and durable at k = 2.
      const bool durable = durableBy(r.ops, i) < k;
      for (const Unit& u : unitsOf(r.ops[i], i)) {
        all_.push_back(u);
        durable_.push_back(durable);
        if (!durable) {
          // A new group opens at the first free unit of each op. Its start is the size of free_
          // before the push below, so the order of these lines matters.
          if (freeOps_.empty() || free_.empty() || free_.back().op != i) freeOps_.push_back({free_.size(), 0});
          ++freeOps_.back().second;
          free_.push_back(u);
        }
      }
    }
  }

  // How many choices the model gives; saturates.
  std::uint64_t count(CrashModel model) const {
    // Weak lets each free unit persist or not by itself; ordered keeps the first ops whole, tears
    // at most the next one and loses the rest. Two free ops of 1 and 3 units give 2^4 = 16 weak
    // choices, but 3 prefixes + 6 torn forms = 9 ordered ones.
    const std::uint64_t cap = std::uint64_t{1} << 62;
    if (model == CrashModel::Weak) return free_.size() >= 62 ? cap : std::uint64_t{1} << free_.size();
    std::uint64_t n = freeOps_.size() + 1;
    for (const auto& [first, units] : freeOps_) {
      if (units >= 62) return cap;
      // The two left out are none and all of the op's units, which the prefixes before and after
      // the op already cover.
      if (units >= 2) n += (std::uint64_t{1} << units) - 2;
      if (n >= cap) return cap;
    }
    return n;
  }

  // Every choice, each once.
  void enumerate(CrashModel model, const std::function<void(const std::vector<bool>&)>& visit) const {
    const std::size_t m = free_.size();
    if (model == CrashModel::Weak) {
      // Bit b of the mask decides unit b, so mask 5 picks units 0 and 2. With no free units there
      // is one empty choice. The shift needs a small m, which holds because the caller comes here
      // only when count() is within its limit.
      for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << m); ++mask) {
        std::vector<bool> chosen(m);
        for (std::size_t b = 0; b < m; ++b) chosen[b] = (mask >> b) & 1;
        visit(chosen);
      }
      return;
    }
    for (std::size_t p = 0; p <= freeOps_.size(); ++p) {
      visit(prefix(p));
      if (p == freeOps_.size()) continue;
      const auto [first, units] = freeOps_[p];
      // Runs over the torn forms only: for 3 units the masks 1 to 6, since 0 and 7 are whole
      // prefixes. An op of one unit cannot tear, so the loop is skipped.
      for (std::uint64_t mask = 1; units >= 2 && mask + 1 < (std::uint64_t{1} << units); ++mask) {
        std::vector<bool> chosen = prefix(p);
        for (std::size_t b = 0; b < units; ++b) chosen[first + b] = (mask >> b) & 1;
        visit(chosen);
      }
    }
  }

  // Choices drawn with `rng`, none and all first, until `n` of them gave a
  // state not seen before (`visit` tells) or 4n were drawn: many choices
  // give one state (writes to a file whose creation was lost).
  void sample(CrashModel model, std::size_t n, std::mt19937_64& rng,
              const std::function<bool(const std::vector<bool>&)>& visit) const {
    const std::size_t m = free_.size();
    std::size_t fresh = visit(std::vector<bool>(m, false)) ? 1 : 0;
    fresh += visit(std::vector<bool>(m, true)) ? 1 : 0;
    for (std::size_t drawn = 2; fresh < n && drawn < 4 * n; ++drawn) {
      std::vector<bool> chosen(m);
      if (model == CrashModel::Weak) {
        // The share of units that persist is drawn anew for each choice, so samples range from
        // nearly nothing to nearly everything. A fixed half would leave most of them near the
        // middle.
        const double p = unitDraw(rng);
        for (std::size_t b = 0; b < m; ++b) chosen[b] = unitDraw(rng) < p;
      } else {
        // The remainder needs at least one free op. A point without any has a count of 1, and
        // share is at least 2, so it is enumerated and never sampled.
        const std::size_t p = static_cast<std::size_t>(rng() % freeOps_.size());
        chosen = prefix(p);
        const auto [first, units] = freeOps_[p];
        const double q = unitDraw(rng);
        for (std::size_t b = 0; b < units; ++b) chosen[first + b] = unitDraw(rng) < q;
      }
      if (visit(chosen)) ++fresh;
    }
  }

  // The folder when the durable units and the chosen free ones persisted.
  CrashState state(const Recording& r, std::size_t k, const std::vector<bool>& chosen) const {
    Disk disk(r);
    std::size_t f = 0;
    for (std::size_t i = 0; i < all_.size(); ++i) {
      // `chosen` has entries for free units only, so f moves on past those alone. The durable test
      // comes first because f may already be at the end of `chosen` when a durable unit follows.
      if (durable_[i] || chosen[f]) disk.apply(r.ops[all_[i].op], all_[i]);
      if (!durable_[i]) ++f;
    }
    CrashState s;
    s.crashAfter = k;
    s.afterReturn = k >= r.returnedAt;
    s.files = disk.files();
    s.persisted = describe(r, chosen);
    return s;
  }

 private:
  std::vector<bool> prefix(std::size_t ops) const {
    std::vector<bool> chosen(free_.size(), false);
    // The start of op number `ops` is also the number of units before it. When `ops` equals the
    // number of free ops, all units are chosen.
    const std::size_t end = ops < freeOps_.size() ? freeOps_[ops].first : free_.size();
    std::fill(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(end), true);
    return chosen;
  }

  std::string describe(const Recording& r, const std::vector<bool>& chosen) const {
    std::string out;
    for (const auto& [first, units] : freeOps_) {
      const std::size_t got =
          static_cast<std::size_t>(std::count(chosen.begin() + static_cast<std::ptrdiff_t>(first),
                                              chosen.begin() + static_cast<std::ptrdiff_t>(first + units), true));
      if (!out.empty()) out += "; ";
      out += "#" + std::to_string(free_[first].op) + " " + r.ops[free_[first].op].describe();
      out += got == units ? " [on disk]"
             : got == 0   ? " [lost]"
                          : " [" + std::to_string(got) + "/" + std::to_string(units) + " parts]";
    }
    return out.empty() ? "every op durable" : out;
  }

  std::vector<Unit> all_;
  std::vector<bool> durable_;
  std::vector<Unit> free_;
  std::vector<std::pair<std::size_t, std::size_t>> freeOps_;  // first free unit, unit count
};

}  // namespace

CrashStateCount forEachCrashState(const Recording& r, CrashModel model, std::size_t limit, std::uint64_t seed,
                                  const std::function<void(const CrashState&)>& visit) {
  CrashStateCount count;
  count.seed = seed;
  // One more than the ops, as the crash may come before the first or after the last.
  const std::size_t points = r.ops.size() + 1;
  std::vector<CrashPoint> crashPoints;
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < points; ++k) {
    crashPoints.emplace_back(r, k);
    // Each count is at most 2^62, and so is the capped total, so the sum stays within 64 bits.
    total = std::min<std::uint64_t>(total + crashPoints.back().count(model), std::uint64_t{1} << 62);
  }
  // At least 2, to leave room for the none and all choices. With a small limit the points together
  // may pass it: a limit of 10 over 20 points still allows 2 states each, up to 40.
  const std::size_t share = std::max<std::size_t>(2, limit / points);
  // Shared by all crash points, so a state that several of them lead to is visited once, with the
  // crashAfter of the earliest.
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t k = 0; k < points; ++k) {
    const CrashPoint& cp = crashPoints[k];
    auto each = [&](const std::vector<bool>& chosen) {
      CrashState s = cp.state(r, k, chosen);
      // The false tells sample() that this draw brought nothing new, so it draws again.
      if (!seen.insert(stateHash(s)).second) return false;
      ++count.states;
      visit(s);
      return true;
    };
    // Even when the total is over the limit, a point with few choices is still covered in full.
    if (total <= limit || cp.count(model) <= share) {
      cp.enumerate(model, [&](const std::vector<bool>& chosen) { each(chosen); });
    } else {
      count.sampled = true;
      // Each point has its own generator, so its sequence does not depend on how much the points
      // before it drew, and the same seed and recording give the same states again.
      std::mt19937_64 rng(seed * 1000003u + k);
      cp.sample(model, share, rng, each);
    }
  }
  return count;
}

}  // namespace sonomark::test
