// TagLib alone, for tools/bench_console.sh: for every path in the list file,
// FileRef on the path and the seven fields read as UTF-8, ROUNDS times over.
// Prints how many files read.
// Usage: taglib_read LIST ROUNDS
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <taglib/fileref.h>
#include <taglib/tag.h>
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: taglib_read LIST ROUNDS\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  std::vector<std::string> paths;
  for (std::string path; std::getline(list, path);) paths.push_back(path);
  const int rounds = std::atoi(argv[2]);
  std::size_t sum = 0;
  int n = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& path : paths) {
      TagLib::FileRef f(path.c_str());
      const TagLib::Tag* t = f.tag();
      if (!t) continue;
      sum += t->title().to8Bit(true).size() + t->artist().to8Bit(true).size() + t->album().to8Bit(true).size() +
             t->comment().to8Bit(true).size() + t->genre().to8Bit(true).size() + t->year() + t->track();
      ++n;
    }
  }
  std::fprintf(stderr, "taglib read %d (%zu)\n", n, sum);
}
