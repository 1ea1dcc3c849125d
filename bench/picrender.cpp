// picrender FILE OUT.bmp: draws any registered picture on a white 24-bit bitmap and writes it
// as BMP, to look at what the readers make of a file.
#include <cstdio>

#include "graphics/PictureFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: picrender FILE OUT.bmp\n");
    return 2;
  }
  try {
    RenderPictureToBMP(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
