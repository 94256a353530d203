#include "driver_image_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>

std::unique_ptr<MappedImage> LoadDriverImageFile(const char *Program, const char *Path) {
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) {
    std::fprintf(stderr, "%s: cannot read %s\n", Program, Path);
    return nullptr;
  }
  const std::vector<uint8_t> File((std::istreambuf_iterator<char>(Stream)),
                                  std::istreambuf_iterator<char>());

  PeImage Image;
  const std::string Refusal = ReadDriverImage(File, kHostMachine, Image);
  if (!Refusal.empty()) {
    std::fprintf(stderr, "%s: %s refused: %s\n", Program, Path, Refusal.c_str());
    return nullptr;
  }
  std::string Fault;
  std::unique_ptr<MappedImage> Loaded = MappedImage::Map(File, Image, Fault);
  if (Loaded == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", Program, Path, Fault.c_str());
    return nullptr;
  }
  std::printf("%s: %s mapped at %p (preferred base 0x%llx), %zu DIR64 relocations applied\n",
              Program, Path, (void *)Loaded->Base(), (unsigned long long)Image.ImageBase,
              Image.Relocations.size());
  if (Image.Certificates != 0) {
    std::printf("%s: certificate table at file offset 0x%x, %u bytes, %u entries (not mapped)\n",
                Program, Image.CertificateTableOffset, Image.CertificateTableSize,
                Image.Certificates);
  }
  return Loaded;
}
