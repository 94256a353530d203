// The driver image's three text operations, counted by callgrind on the shipped bytes: the image
// is mapped as the PE loader maps it, DriverEntry runs against the simulated platform, and each
// operation is called through the interface record that the driver installed.
//
// Usage: image_operations <image.efi> [calls] (default 1000), under callgrind as
// instruction_count.h says; prints the texts once.
#include "bench/instruction_count.h"
#include "fake_platform.h"
#include "mapped_image.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

typedef EFI_STATUS(EFIAPI *DRIVER_ENTRY_POINT)(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable);

std::string Narrowed(const CHAR16 *Text) {
  std::string Narrow;
  for (; *Text != 0; ++Text) {
    Narrow.push_back((char)*Text);
  }
  return Narrow;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: image_operations <image.efi> [calls]\n");
    return 2;
  }
  const size_t Calls = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 1000;
  std::ifstream Stream(argv[1], std::ios::binary);
  const std::vector<uint8_t> File((std::istreambuf_iterator<char>(Stream)),
                                  std::istreambuf_iterator<char>());
  PeImage Image;
  // The image runs natively: the x86-64 image, on an x86-64 host.
  const std::string Refusal = ReadDriverImage(File, kMachineAmd64, Image);
  std::string Fault;
  const std::unique_ptr<MappedImage> Loaded =
      Refusal.empty() ? MappedImage::Map(File, Image, Fault) : nullptr;
  if (Loaded == nullptr) {
    std::fprintf(stderr, "image_operations: %s: %s%s\n", argv[1], Refusal.c_str(), Fault.c_str());
    return 1;
  }

  FakePlatform Platform;
  const auto Entry = (DRIVER_ENTRY_POINT)Loaded->At(Image.EntryPoint);
  if (Entry((EFI_HANDLE)0x1000, Platform.SystemTable()) != EFI_SUCCESS) {
    std::fprintf(stderr, "image_operations: DriverEntry failed\n");
    return 1;
  }
  auto *Update = (PD_UPDATE_PROTOCOL *)Platform.Installed(PD_UPDATE_PROTOCOL_GUID);
  auto *Version = (PD_VERSION_PROTOCOL *)Platform.Installed(PD_VERSION_PROTOCOL_GUID);

  PD_DEVICE_INFO Info{};
  PD_VERSION_INFO VersionInfo{};
  CountCalls(kLoopDumpName, Calls, [](size_t) {});
  CountCalls("image/GetDeviceInfo", Calls, [&](size_t) { Update->GetDeviceInfo(Update, &Info); });
  std::printf("GetDeviceInfo: Name '%s', Description '%s'\n", Narrowed(Info.Name).c_str(),
              Narrowed(Info.Description).c_str());
  // The record that GetDeviceInfo filled holds the Name "FileName".
  CountCalls("image/CheckVersion", Calls, [&](size_t) { Update->CheckVersion(Update, &Info); });
  std::printf("CheckVersion: Description '%s'\n", Narrowed(Info.Description).c_str());
  CountCalls("image/GetVersionInfo", Calls,
             [&](size_t) { Version->GetVersionInfo(Version, &VersionInfo); });
  std::printf("GetVersionInfo: VersionText '%s'\n", Narrowed(VersionInfo.VersionText).c_str());
  return 0;
}
