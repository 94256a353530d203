// A driver image of the build and its signed copy, for the tests of the PE reader.
#pragma once

#include <cstdint>
#include <ostream>

struct ShippedDriverImage {
  const char *Architecture; // the name of its arch/<name>.conf
  const char *Path;
  const char *SignedPath;  // the same image signed with the build's test key
  uint16_t Machine;        // the machine type its header must give
  const char *MachineName; // how a refusal names that machine
};

// Names the image by its architecture in the names of the tests that take it.
inline void PrintTo(const ShippedDriverImage &Image, std::ostream *Out) {
  *Out << Image.Architecture;
}
