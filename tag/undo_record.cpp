/*
 * Turns a record of byte regions, each held as it was before and after a change, into flat bytes
 * and back, and tells whether a file's present content fits it. encode() and decode() share one
 * layout: magic, two lengths, region count, regions, end mark. matches() works on the fields and
 * fetches the file's bytes through the caller's function.
 */
#include "undo_record.h"

#include <algorithm>
#include <cstring>

namespace sonomark {
namespace {

// Starts with a zero byte: no audio format (and so no rewritten copy) does.
constexpr char kMagic[16] = {'\0', 's', 'o', 'n', 'o', 'm', 'a', 'r', 'k', '-', 'u', 'n', 'd', 'o', '\1', '\n'};
constexpr char kEnd[16] = {'\0', 's', 'o', 'n', 'o', 'm', 'a', 'r', 'k', '-', 'e', 'n', 'd', '\0', '\1', '\n'};

// Low byte first on any host: 0x0102 becomes 02 01 and six zeros.
void put64(std::vector<char>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i, v >>= 8) out.push_back(static_cast<char>(v & 0xFF));
}

bool get64(const std::vector<char>& in, std::size_t& at, std::uint64_t& v) {
  if (in.size() - at < 8) return false;
  v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  at += 8;
  return true;
}

}  // namespace

std::vector<char> UndoRecord::encode() const {
  std::vector<char> out(kMagic, kMagic + sizeof kMagic);
  put64(out, oldLength);
  put64(out, newLength);
  put64(out, regions.size());
  for (const Region& r : regions) {
    put64(out, r.offset);
    // One size stands for both halves, so before and after must be equally long.
    put64(out, r.before.size());
    out.insert(out.end(), r.before.begin(), r.before.end());
    out.insert(out.end(), r.after.begin(), r.after.end());
  }
  out.insert(out.end(), kEnd, kEnd + sizeof kEnd);
  return out;
}

bool UndoRecord::looksLikeOne(const std::vector<char>& head) {
  return head.size() >= sizeof kMagic && std::memcmp(head.data(), kMagic, sizeof kMagic) == 0;
}

// On false the fields may already be partly overwritten.
bool UndoRecord::decode(const std::vector<char>& in) {
  if (!looksLikeOne(in)) return false;
  std::size_t at = sizeof kMagic;
  std::uint64_t count = 0;
  if (!get64(in, at, oldLength) || !get64(in, at, newLength) || !get64(in, at, count)) return false;
  regions.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    Region r;
    std::uint64_t size = 0;
    // Halving what is left, not doubling size, avoids overflow: with 10 bytes left, size 6 fails
    // against 5.
    if (!get64(in, at, r.offset) || !get64(in, at, size) || size > (in.size() - at) / 2) return false;
    const auto n = static_cast<std::size_t>(size);
    r.before.assign(in.begin() + at, in.begin() + at + n);
    r.after.assign(in.begin() + at + n, in.begin() + at + 2 * n);
    at += 2 * n;
    regions.push_back(std::move(r));
  }
  return in.size() - at == sizeof kEnd && std::memcmp(in.data() + at, kEnd, sizeof kEnd) == 0;
}

bool UndoRecord::matches(std::uint64_t length,
                         const std::function<bool(std::uint64_t, char*, std::size_t)>& read) const {
  if (length < std::min(oldLength, newLength) || length > std::max(oldLength, newLength)) return false;
  std::vector<char> now;
  for (const Region& r : regions) {
    if (r.offset >= length) continue;
    // Clipped at the file's end: at length 115, a 20-byte region at 110 compares 5 bytes.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(r.before.size(), length - r.offset));
    now.resize(n);
    if (!read(r.offset, now.data(), n)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      // Each byte is judged alone, so a region half old and half new still matches.
      if (now[i] != r.before[i] && now[i] != r.after[i]) return false;
    }
  }
  return true;
}

}  // namespace sonomark
