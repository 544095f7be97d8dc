// levelbuild <source.txt> <out.lvl>: writes a level file from its text form.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "LevelBuild.h"

// Reads the whole source into memory, has ParseLevel fill a Level from it and writes the bytes
// that WriteLevel makes of that. The output is opened, and so truncated, only after parsing
// succeeds, so a source with an error leaves an existing level file as it was. The exit code is 2
// for wrong arguments and 1 for a read, parse or write error.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: levelbuild <source.txt> <out.lvl>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "levelbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  levelbuild::Level level;
  std::string error;
  if (!levelbuild::ParseLevel(text, level, error)) {
    std::fprintf(stderr, "levelbuild: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<std::uint8_t> bytes = levelbuild::WriteLevel(level);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "levelbuild: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
