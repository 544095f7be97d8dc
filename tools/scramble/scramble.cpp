// kelvane-scramble: stores a readable data file scrambled with the project's key, as the game
// reads files that it opens with the scramble flag ("data\links.txt").
//
//   kelvane-scramble SOURCE OUTPUT

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "Files/Scramble.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kelvane-scramble SOURCE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kelvane-scramble: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  ScrambleBuffer(bytes.data(), bytes.size());
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "kelvane-scramble: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
