// Reads a PE32+ file and decides whether it is a driver image this project ships: the expected
// machine (x86-64 or AArch64), an EFI boot-service driver, no imports, DIR64 base relocations,
// NX-compatible, 4 KiB sections none of which is both writable and executable, no time stamp,
// the PE header right after the DOS header and the headers in as few file blocks as hold them. A
// signed image carries an Authenticode certificate table, which the security directory finds by
// FILE offset (not by address): it lies in the file after everything that is mapped and is never
// mapped itself. Every field is bounds-checked, so a damaged file is refused with a reason instead
// of being read past its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeSection {
  std::string Name;
  uint32_t VirtualAddress;
  uint32_t VirtualSize;
  uint32_t RawOffset;
  uint32_t RawSize;
  uint32_t Characteristics;
};

inline constexpr uint32_t kSectionExecute = 0x20000000;
inline constexpr uint32_t kSectionRead = 0x40000000;
inline constexpr uint32_t kSectionWrite = 0x80000000;

struct PeImage {
  uint64_t ImageBase = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t EntryPoint = 0; // RVA
  std::vector<PeSection> Sections;
  std::vector<uint32_t> Relocations; // RVAs of the DIR64 relocations
  // The certificate table of a signed image (file offset and size; both 0 when unsigned) and the
  // number of its entries.
  uint32_t CertificateTableOffset = 0;
  uint32_t CertificateTableSize = 0;
  unsigned Certificates = 0;
};

// The machine types of the images this project ships.
inline constexpr uint16_t kMachineAmd64 = 0x8664;
inline constexpr uint16_t kMachineArm64 = 0xAA64;

// Fills Image and returns an empty text when File is acceptable as a driver image for Machine;
// otherwise returns why it is not.
std::string ReadDriverImage(const std::vector<uint8_t> &File, uint16_t Machine, PeImage &Image);

// The section that holds Rva, or NULL.
const PeSection *SectionAt(const PeImage &Image, uint64_t Rva);
