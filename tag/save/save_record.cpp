#include "tag/save/save_record.h"

#include <algorithm>
#include <cstring>

namespace sonomark {
namespace {

// Starts with a zero byte: no audio format (and so no rewritten copy) does.
// The last-but-one byte is the layout's version.
constexpr char kMagic[16] = {'\0', 's', 'o', 'n', 'o', 'm', 'a', 'r', 'k', '-', 'u', 'n', 'd', 'o', '\2', '\n'};
// The first layout: old bytes only, always undone. A killed save of an
// earlier build may have left one.
constexpr char kMagicV1[16] = {'\0', 's', 'o', 'n', 'o', 'm', 'a', 'r', 'k', '-', 'u', 'n', 'd', 'o', '\1', '\n'};
constexpr char kEnd[16] = {'\0', 's', 'o', 'n', 'o', 'm', 'a', 'r', 'k', '-', 'e', 'n', 'd', '\0', '\1', '\n'};
constexpr std::size_t kBodyAt = 24;  // magic, direction, padding

void put64(std::vector<char>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i, v >>= 8) out.push_back(static_cast<char>(v & 0xFF));
}

bool get64(const std::vector<char>& in, std::size_t& at, std::uint64_t& v) {
  if (at > in.size() || in.size() - at < 8) return false;
  v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  at += 8;
  return true;
}

bool take(const std::vector<char>& in, std::size_t& at, std::uint64_t size, std::vector<char>& out) {
  if (at > in.size() || size > in.size() - at) return false;
  out.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + size));
  at += static_cast<std::size_t>(size);
  return true;
}

// A 64-bit hash of the body, eight bytes at a step: it tells a whole record
// from one a power loss tore (zeros, or an older record's bytes, where new
// ones should be). Not a defence against anyone forging a record: whoever
// can write the side file can write the audio file itself.
std::uint64_t checksumOf(const char* data, std::size_t n) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = 0x736F6E6F6D61726Bull ^ (n * kMul);
  auto mix = [&](std::uint64_t w) {
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    mix(w);
  }
  std::uint64_t last = 0;
  for (std::size_t k = 0; i + k < n; ++k)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i + k])) << (8 * k);
  mix(last);
  h = (h ^ (h >> 32)) * kMul;
  return h ^ (h >> 31);
}

bool startsWith(const std::vector<char>& in, const char (&magic)[16]) {
  return in.size() >= sizeof magic && std::memcmp(in.data(), magic, sizeof magic) == 0;
}

bool endsRight(const std::vector<char>& in, std::size_t at) {
  return in.size() - at == sizeof kEnd && std::memcmp(in.data() + at, kEnd, sizeof kEnd) == 0;
}

// The first layout: regions of equal old and new sizes, within the old length.
bool decodeV1(const std::vector<char>& in, SaveRecord& r) {
  std::size_t at = sizeof kMagicV1;
  std::uint64_t count = 0;
  if (!get64(in, at, r.oldLength) || !get64(in, at, r.newLength) || !get64(in, at, count)) return false;
  r.direction = SaveRecord::Direction::Back;
  r.regions.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    SaveRecord::Region region;
    std::uint64_t size = 0;
    if (!get64(in, at, region.offset) || !get64(in, at, size) || !take(in, at, size, region.before) ||
        !take(in, at, size, region.after)) {
      return false;
    }
    r.regions.push_back(std::move(region));
  }
  return endsRight(in, at);
}

}  // namespace

std::vector<char> SaveRecord::encode() const {
  std::vector<char> out(kMagic, kMagic + sizeof kMagic);
  out.push_back(static_cast<char>(direction));
  out.resize(kBodyAt, '\0');
  put64(out, oldLength);
  put64(out, newLength);
  put64(out, regions.size());
  for (const Region& r : regions) {
    put64(out, r.offset);
    put64(out, r.before.size());
    put64(out, r.after.size());
    out.insert(out.end(), r.before.begin(), r.before.end());
    out.insert(out.end(), r.after.begin(), r.after.end());
  }
  const std::uint64_t sum = checksumOf(out.data() + kBodyAt, out.size() - kBodyAt);
  put64(out, sum);
  out.insert(out.end(), kEnd, kEnd + sizeof kEnd);
  return out;
}

bool SaveRecord::looksLikeOne(const std::vector<char>& head) {
  return startsWith(head, kMagic) || startsWith(head, kMagicV1);
}

bool SaveRecord::decode(const std::vector<char>& in) {
  if (startsWith(in, kMagicV1)) return decodeV1(in, *this);
  if (!startsWith(in, kMagic) || in.size() < kBodyAt) return false;
  const char dir = in[kDirectionAt];
  if (dir != static_cast<char>(Direction::Forward) && dir != static_cast<char>(Direction::Back)) return false;
  direction = static_cast<Direction>(dir);
  std::size_t at = kBodyAt;
  std::uint64_t count = 0;
  if (!get64(in, at, oldLength) || !get64(in, at, newLength) || !get64(in, at, count)) return false;
  regions.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    Region r;
    std::uint64_t before = 0, after = 0;
    if (!get64(in, at, r.offset) || !get64(in, at, before) || !get64(in, at, after) ||
        !take(in, at, before, r.before) || !take(in, at, after, r.after)) {
      return false;
    }
    regions.push_back(std::move(r));
  }
  const std::size_t bodyEnd = at;
  std::uint64_t sum = 0;
  if (!get64(in, at, sum) || sum != checksumOf(in.data() + kBodyAt, bodyEnd - kBodyAt)) return false;
  return endsRight(in, at);
}

bool SaveRecord::matches(std::uint64_t length,
                         const std::function<bool(std::uint64_t, char*, std::size_t)>& read) const {
  if (length < std::min(oldLength, newLength) || length > std::max(oldLength, newLength)) return false;
  std::vector<char> now;
  for (const Region& r : regions) {
    if (r.offset >= length) continue;
    const std::size_t span = std::max(r.before.size(), r.after.size());
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(span, length - r.offset));
    now.resize(n);
    if (!read(r.offset, now.data(), n)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const bool old = i < r.before.size() && now[i] == r.before[i];
      const bool fresh = i < r.after.size() && now[i] == r.after[i];
      const bool grown = (i >= r.before.size() || i >= r.after.size()) && now[i] == '\0';
      if (!old && !fresh && !grown) return false;
    }
  }
  return true;
}

}  // namespace sonomark
