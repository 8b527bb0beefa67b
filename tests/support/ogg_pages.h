// An Ogg file's pages as its bytes hold them, each with its checksum
// checked: the one reading of Ogg pages the tests share.
#pragma once

#include <cstdint>
#include <vector>

namespace sonomark::test {

struct OggPage {
  std::uint64_t offset = 0, size = 0;
  std::uint64_t header = 0;  // bytes before the payload: 27 and the lacing values
  int packetsEnded = 0;      // lacing values below 255
  std::int64_t granule = 0;
  std::uint32_t sequence = 0;
  bool crcRight = false;
  bool operator==(const OggPage& o) const {
    return offset == o.offset && size == o.size && granule == o.granule && sequence == o.sequence;
  }
};

// The pages of `b` in order; stops at the first bytes that are not a whole
// page (`whole` false then).
inline std::vector<OggPage> oggPages(const std::vector<char>& b, bool* whole = nullptr) {
  auto byte = [&](std::uint64_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
  auto le = [&](std::uint64_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | byte(at + i);
    return v;
  };
  std::uint32_t table[256];
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = c & 0x80000000u ? c << 1 ^ 0x04C11DB7u : c << 1;
    table[i] = c;
  }
  std::vector<OggPage> pages;
  std::uint64_t at = 0;
  while (at + 27 <= b.size() && b[at] == 'O' && b[at + 1] == 'g' && b[at + 2] == 'g' && b[at + 3] == 'S') {
    const std::uint32_t segments = byte(at + 26);
    if (at + 27 + segments > b.size()) break;
    std::uint64_t body = 0;
    OggPage p;
    for (std::uint32_t i = 0; i < segments; ++i) {
      body += byte(at + 27 + i);
      if (byte(at + 27 + i) < 255) ++p.packetsEnded;
    }
    p.offset = at;
    p.header = 27 + segments;
    p.size = p.header + body;
    if (at + p.size > b.size()) break;
    p.granule = static_cast<std::int64_t>(le(at + 6, 8));
    p.sequence = static_cast<std::uint32_t>(le(at + 18, 4));
    std::uint32_t crc = 0;
    for (std::uint64_t i = 0; i < p.size; ++i) {
      const std::uint32_t v = i >= 22 && i < 26 ? 0 : byte(at + i);
      crc = crc << 8 ^ table[(crc >> 24 ^ v) & 0xFF];
    }
    p.crcRight = crc == le(at + 22, 4);
    pages.push_back(p);
    at += p.size;
  }
  if (whole) *whole = at == b.size();
  return pages;
}

// Where the audio begins: the first page on which an audio packet ends
// (header pages have granule position 0, or -1 where no packet ends).
inline std::uint64_t oggAudioStart(const std::vector<OggPage>& pages) {
  for (const OggPage& p : pages) {
    if (p.granule != 0 && p.granule != -1) return p.offset;
  }
  return 0;
}

}  // namespace sonomark::test
