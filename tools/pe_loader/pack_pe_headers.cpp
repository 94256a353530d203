// pack_pe_headers LINKED OUTPUT: writes the PE32+ image LINKED with its PE header right after the
// 64-byte DOS header, where lld-link puts a 56-byte DOS stub program, and with the headers in as
// few file blocks as they fit. lld-link's headers of an image with four sections end at byte 544,
// two 512-byte blocks; without the stub they end at 488, one block, and every section's contents
// move one block towards the start of the file: the image maps the same, and its file is a block
// shorter.
//
// Only what the build's linker writes is taken: an unsigned PE32+ image (no certificate table),
// without a debug directory, COFF symbols or section relocations, its sections' contents after
// its headers. Anything else is refused with the reason, and nothing is written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kDosHeaderPeOffset = 60;
constexpr uint32_t kCoffHeaderSize = 24; // the signature "PE\0\0" and the file header
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint16_t kMagicPe32Plus = 0x20B;

// Offsets in the PE32+ optional header.
constexpr uint32_t kOptionalFileAlignment = 36;
constexpr uint32_t kOptionalSizeOfHeaders = 60;
constexpr uint32_t kOptionalCheckSum = 64;
constexpr uint32_t kOptionalDirectoryCount = 108;
constexpr uint32_t kOptionalDirectories = 112;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kDebugDirectory = 6;

// Offsets in a section header.
constexpr uint32_t kSectionRawSize = 16;
constexpr uint32_t kSectionRawOffset = 20;
constexpr uint32_t kSectionRelocationsOffset = 24;
constexpr uint32_t kSectionLineNumbersOffset = 28;

class Image {
public:
  explicit Image(std::vector<uint8_t> &Bytes) : File(Bytes) {}
  bool Has(uint64_t Offset, uint64_t Size) const {
    return Offset <= File.size() && Size <= File.size() - Offset;
  }
  uint32_t Read(uint64_t Offset, unsigned Size) const {
    uint32_t Value = 0;
    for (unsigned Index = 0; Index < Size; ++Index) {
      Value |= (uint32_t)File[Offset + Index] << (8 * Index);
    }
    return Value;
  }
  void Write(uint64_t Offset, unsigned Size, uint32_t Value) {
    for (unsigned Index = 0; Index < Size; ++Index) {
      File[Offset + Index] = (uint8_t)(Value >> (8 * Index));
    }
  }

private:
  std::vector<uint8_t> &File;
};

// Rewrites File in place; returns an empty text, or why the file is not one that it packs.
std::string Pack(std::vector<uint8_t> &File) {
  Image At(File);
  if (!At.Has(0, kDosHeaderSize) || At.Read(0, 2) != 0x5A4D) {
    return "no MZ header";
  }
  const uint32_t Pe = At.Read(kDosHeaderPeOffset, 4);
  if (Pe < kDosHeaderSize || !At.Has(Pe, kCoffHeaderSize) || At.Read(Pe, 4) != 0x00004550) {
    return "no PE header after the DOS header";
  }
  const uint32_t SectionCount = At.Read(Pe + 6, 2);
  const uint32_t OptionalSize = At.Read(Pe + 20, 2);
  const uint32_t Optional = Pe + kCoffHeaderSize;
  if (At.Read(Pe + 12, 4) != 0 || At.Read(Pe + 16, 4) != 0) { // the symbol table and its count
    return "it has COFF symbols";
  }
  if (OptionalSize < kOptionalDirectories || !At.Has(Optional, OptionalSize) ||
      At.Read(Optional, 2) != kMagicPe32Plus) {
    return "it is not PE32+";
  }
  const uint32_t HeadersSize = kCoffHeaderSize + OptionalSize + kSectionHeaderSize * SectionCount;
  const uint32_t FileAlignment = At.Read(Optional + kOptionalFileAlignment, 4);
  const uint32_t SizeOfHeaders = At.Read(Optional + kOptionalSizeOfHeaders, 4);
  if (FileAlignment < 512 || (FileAlignment & (FileAlignment - 1)) != 0 ||
      SizeOfHeaders % FileAlignment != 0 || Pe + HeadersSize > SizeOfHeaders ||
      !At.Has(0, SizeOfHeaders)) {
    return "its headers do not end within SizeOfHeaders, a whole number of file blocks";
  }
  if (At.Read(Optional + kOptionalCheckSum, 4) != 0) {
    return "it has a checksum, which moving its headers would break";
  }
  const uint32_t DirectoryCount = At.Read(Optional + kOptionalDirectoryCount, 4);
  if (DirectoryCount > 16 || kOptionalDirectories + 8 * DirectoryCount > OptionalSize) {
    return "its data directories do not fit its optional header";
  }
  // Both hold file offsets, which this would have to move as well.
  for (uint32_t Slot : {kSecurityDirectory, kDebugDirectory}) {
    if (Slot < DirectoryCount && At.Read(Optional + kOptionalDirectories + 8 * Slot + 4, 4) != 0) {
      return Slot == kSecurityDirectory ? "it is signed" : "it has a debug directory";
    }
  }

  const uint32_t PackedSizeOfHeaders =
      (kDosHeaderSize + HeadersSize + FileAlignment - 1) / FileAlignment * FileAlignment;
  const uint32_t Removed = SizeOfHeaders - PackedSizeOfHeaders;
  const uint32_t Sections = Optional + OptionalSize;
  for (uint32_t Index = 0; Index < SectionCount; ++Index) {
    const uint32_t Section = Sections + kSectionHeaderSize * Index;
    if (At.Read(Section + kSectionRelocationsOffset, 4) != 0 ||
        At.Read(Section + kSectionLineNumbersOffset, 4) != 0) {
      return "a section has COFF relocations or line numbers";
    }
    const uint32_t RawSize = At.Read(Section + kSectionRawSize, 4);
    const uint32_t RawOffset = At.Read(Section + kSectionRawOffset, 4);
    if (RawSize == 0) {
      continue;
    }
    if (RawOffset < SizeOfHeaders || !At.Has(RawOffset, RawSize)) {
      return "a section's contents do not lie in the file after the headers";
    }
    At.Write(Section + kSectionRawOffset, 4, RawOffset - Removed);
  }
  At.Write(Optional + kOptionalSizeOfHeaders, 4, PackedSizeOfHeaders);

  // The DOS header alone: no DOS program behind it, its one "page" the header itself.
  At.Write(2, 2, kDosHeaderSize); // bytes in the last page
  At.Write(4, 2, 1);              // pages
  At.Write(kDosHeaderPeOffset, 4, kDosHeaderSize);
  std::memmove(File.data() + kDosHeaderSize, File.data() + Pe, HeadersSize);
  std::memset(File.data() + kDosHeaderSize + HeadersSize, 0,
              SizeOfHeaders - kDosHeaderSize - HeadersSize);
  File.erase(File.begin() + PackedSizeOfHeaders, File.begin() + SizeOfHeaders);
  return "";
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_pe_headers LINKED OUTPUT\n");
    return 2;
  }
  std::ifstream In(argv[1], std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "pack_pe_headers: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> File((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  const std::string Fault = Pack(File);
  if (!Fault.empty()) {
    std::fprintf(stderr, "pack_pe_headers: %s: %s\n", argv[1], Fault.c_str());
    return 1;
  }
  std::ofstream Out(argv[2], std::ios::binary | std::ios::trunc);
  Out.write((const char *)File.data(), (std::streamsize)File.size());
  Out.close();
  if (!Out) {
    std::fprintf(stderr, "pack_pe_headers: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
