// A driver image laid out in memory the way firmware loads it: at an address other than its
// preferred base, DIR64 relocations applied, and each section given its own protection (read-only,
// read-write or read-execute). The mapping lives as long as the object.
#pragma once

#include "pe_image.h"

#include <memory>

class MappedImage {
public:
  // Maps a file that ReadDriverImage accepted as Image. Returns NULL and sets Fault on failure.
  static std::unique_ptr<MappedImage> Map(const std::vector<uint8_t> &File, const PeImage &Image,
                                          std::string &Fault);
  ~MappedImage();
  MappedImage(const MappedImage &) = delete;
  MappedImage &operator=(const MappedImage &) = delete;

  uint8_t *Base() const { return Start; }
  const PeImage &Layout() const { return Image; }
  void *At(uint64_t Rva) const { return Start + Rva; }
  // The section that holds Address, or NULL when it lies outside every section of the image.
  const PeSection *SectionOf(const void *Address) const;

private:
  MappedImage(uint8_t *MappedStart, uint64_t MappedSize, const PeImage &MappedLayout)
      : Start(MappedStart), Size(MappedSize), Image(MappedLayout) {}

  uint8_t *Start;
  uint64_t Size;
  PeImage Image;
};
