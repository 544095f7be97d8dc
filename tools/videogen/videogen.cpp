// videogen: builds the demo tree's videos from a readable description.
//
//   videogen <description.txt> <data folder>
//
// Description lines (blank lines and lines starting with "#" are skipped):
//   video <file> <width> <height> <frames per second> <seconds> <tone Hz> <sample rate>
// Each video goes to <data>/Video/<file>: eight colour bars scrolling right by four pixels a
// frame (MJPEG) and a sine tone (16-bit mono PCM) in an AVI file. The same description gives the
// same bytes.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "VideoGen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: videogen <description.txt> <data folder>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "videogen: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::filesystem::path folder = std::filesystem::path(argv[2]) / "Video";
  std::filesystem::create_directories(folder);
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind, file;
    videogen::PatternVideo video;
    if (!(words >> kind >> file >> video.width >> video.height >> video.frameRate >>
          video.seconds >> video.toneHz >> video.sampleRate) ||
        kind != "video") {
      std::cerr << "videogen: line " << lineNumber << " is not a video line\n";
      return 1;
    }
    std::string error;
    if (!videogen::WritePatternVideo((folder / file).string(), video, &error)) {
      std::cerr << "videogen: " << file << ": " << error << "\n";
      return 1;
    }
  }
  return 0;
}
