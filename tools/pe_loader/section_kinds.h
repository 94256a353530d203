// Whether an address lies in a section of a mapped image of a given kind: code (executable, not
// writable), read-only data or writable data (neither executable).
#pragma once

#include "mapped_image.h"

inline bool InSection(const MappedImage &Image, const void *Address, uint32_t Wanted,
                      uint32_t Unwanted) {
  const PeSection *Section = Image.SectionOf(Address);
  return Section != nullptr && (Section->Characteristics & Wanted) == Wanted &&
         (Section->Characteristics & Unwanted) == 0;
}

inline bool InCode(const MappedImage &Image, const void *Address) {
  return InSection(Image, Address, kSectionExecute, kSectionWrite);
}

inline bool InReadOnlyData(const MappedImage &Image, const void *Address) {
  return InSection(Image, Address, kSectionRead, kSectionWrite | kSectionExecute);
}

inline bool InWritableData(const MappedImage &Image, const void *Address) {
  return InSection(Image, Address, kSectionRead | kSectionWrite, kSectionExecute);
}
