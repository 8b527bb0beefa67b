// TagLib alone, for tools/bench_console.sh: for every path in the list file,
// FileRef on the path, clear and set the title, save. Prints how many saved.
// Usage: taglib_set LIST TITLE
#include <cstdio>
#include <fstream>
#include <string>
#include <taglib/fileref.h>
#include <taglib/tag.h>
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: taglib_set LIST TITLE\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  const std::string title = argv[2];
  std::string path;
  int n = 0;
  while (std::getline(list, path)) {
    TagLib::FileRef f(path.c_str());
    if (f.isNull()) continue;
    f.tag()->setTitle(TagLib::String());
    f.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
    n += f.save();
  }
  std::fprintf(stderr, "taglib saved %d\n", n);
}
