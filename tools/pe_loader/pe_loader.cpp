// pe_loader <image.efi> [GoogleTest options]: loads the driver image the way firmware does and
// runs the driver's behaviour suite against the shipped bytes. An image that breaks the rules
// for a shipped driver is refused before anything of it runs.
#include "driver_under_test.h"
#include "loaded_driver.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

// The image's code runs on this processor, so only an image for it can be loaded.
#if defined(__x86_64__)
constexpr uint16_t kHostMachine = kMachineAmd64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = kMachineArm64;
#else
#error "no UEFI image machine known for this host"
#endif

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
  const char *Path = argv[1];
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) {
    std::fprintf(stderr, "pe_loader: cannot read %s\n", Path);
    return 2;
  }
  const std::vector<uint8_t> File((std::istreambuf_iterator<char>(Stream)),
                                  std::istreambuf_iterator<char>());

  PeImage Image;
  const std::string Refusal = ReadDriverImage(File, kHostMachine, Image);
  if (!Refusal.empty()) {
    std::fprintf(stderr, "pe_loader: %s refused: %s\n", Path, Refusal.c_str());
    return 1;
  }
  std::string Fault;
  Loaded = MappedImage::Map(File, Image, Fault);
  if (Loaded == nullptr) {
    std::fprintf(stderr, "pe_loader: %s: %s\n", Path, Fault.c_str());
    return 1;
  }
  std::printf("pe_loader: %s mapped at %p (preferred base 0x%llx), %zu DIR64 relocations applied\n",
              Path, (void *)Loaded->Base(), (unsigned long long)Image.ImageBase,
              Image.Relocations.size());
  if (Image.Certificates != 0) {
    std::printf(
        "pe_loader: certificate table at file offset 0x%x, %u bytes, %u entries (not mapped)\n",
        Image.CertificateTableOffset, Image.CertificateTableSize, Image.Certificates);
  }
  const int Result = RUN_ALL_TESTS();
  Loaded.reset();
  return Result;
}
