// A driver image of the build and its signed copy, for the tests of the PE reader.
#pragma once

#include <cstdint>
#include <ostream>

struct ShippedDriverImage {
  const char *Name; // the architecture's name (arch/<name>.conf), after a prefix for another driver
  const char *Path;
  const char *SignedPath;     // the same image signed with the build's test key
  uint16_t Machine;           // the machine type its header must give
  const char *MachineName;    // how a refusal names that machine
  unsigned InterfacePointers; // the function pointers of its interface instances, all relocated
};

// Names the image in the names of the tests that take it.
inline void PrintTo(const ShippedDriverImage &Image, std::ostream *Out) {
  *Out << Image.Name;
}
