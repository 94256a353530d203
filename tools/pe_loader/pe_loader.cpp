// pe_loader <image.efi> [GoogleTest options]: loads the driver image the way firmware does and
// runs the driver's behaviour suite against the shipped bytes. An image that breaks the rules
// for a shipped driver is refused before anything of it runs.
#include "driver_image_file.h"
#include "driver_under_test.h"
#include "loaded_driver.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<MappedImage> Loaded;

} // namespace

const MappedImage &LoadedDriver() {
  return *Loaded;
}

DRIVER_ENTRY_POINT DriverEntryUnderTest() {
  return (DRIVER_ENTRY_POINT)Loaded->At(Loaded->Layout().EntryPoint);
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: pe_loader <image.efi> [GoogleTest options]\n");
    return 2;
  }
  Loaded = LoadDriverImageFile("pe_loader", argv[1]);
  if (Loaded == nullptr) {
    return 1;
  }
  const int Result = RUN_ALL_TESTS();
  Loaded.reset();
  return Result;
}
