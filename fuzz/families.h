// The format families there is one fuzz target for, and the extensions each
// tries (the first input byte picks one). tools/fuzz.sh reads this table to
// seed each family from the fixtures, so the two cannot drift.
#pragma once

namespace sonomark::fuzz {

struct Family {
  const char* name;
  const char* extensions[6];  // null-terminated
};

// Each row ends in a comment: the family and its extensions again, for
// fuzz/CMakeLists.txt and tools/fuzz.sh to read; keep the two in step.
inline constexpr Family kFamilies[] = {
    {"mpeg", {"mp3", nullptr}},                           // FAMILY mpeg mp3
    {"ogg", {"ogg", "oga", "opus", "spx", nullptr}},      // FAMILY ogg ogg oga opus spx
    {"flac", {"flac", nullptr}},                          // FAMILY flac flac
    {"mp4", {"m4a", "m4b", "m4p", "mp4", "3g2", nullptr}},  // FAMILY mp4 m4a m4b m4p mp4 3g2
    {"asf", {"wma", "asf", nullptr}},                     // FAMILY asf wma asf
    {"riff", {"wav", "aif", "aiff", nullptr}},            // FAMILY riff wav aif aiff
    {"ape", {"mpc", "wv", "tta", "ape", nullptr}},        // FAMILY ape mpc wv tta ape
};

}  // namespace sonomark::fuzz
