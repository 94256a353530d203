// fmp_image_loader <TiPdFirmwareManagement.efi> <TiPdUpdateDriver.efi> [GoogleTest options]:
// loads the firmware-management image and the PD driver's image the way firmware does, and runs
// the signed payload suite against the shipped bytes: both images started on the simulated
// platform, real payloads through the CheckImage and SetImage that the firmware-management image
// published, verified by the BearSSL inside it. An image that breaks the rules for a shipped
// driver is refused before anything of either runs.
#include "driver_image_file.h"
#include "firmware_management_under_test.h"
#include "loaded_firmware_management.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<MappedImage> FirmwareManagement;
std::unique_ptr<MappedImage> PdDriver;

DRIVER_ENTRY_POINT EntryOf(const MappedImage &Image) {
  return (DRIVER_ENTRY_POINT)Image.At(Image.Layout().EntryPoint);
}

} // namespace

const MappedImage &LoadedFirmwareManagement() {
  return *FirmwareManagement;
}

DRIVER_ENTRY_POINT FirmwareManagementEntryUnderTest() {
  return EntryOf(*FirmwareManagement);
}

DRIVER_ENTRY_POINT DriverEntryUnderTest() {
  return EntryOf(*PdDriver);
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: fmp_image_loader <TiPdFirmwareManagement.efi> "
                         "<TiPdUpdateDriver.efi> [GoogleTest options]\n");
    return 2;
  }
  FirmwareManagement = LoadDriverImageFile("fmp_image_loader", argv[1]);
  PdDriver =
      FirmwareManagement == nullptr ? nullptr : LoadDriverImageFile("fmp_image_loader", argv[2]);
  if (PdDriver == nullptr) {
    return 1;
  }
  const int Result = RUN_ALL_TESTS();
  FirmwareManagement.reset();
  PdDriver.reset();
  return Result;
}
