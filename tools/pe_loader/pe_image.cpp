#include "pe_image.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kSubsystemBootServiceDriver = 11;
constexpr uint16_t kRelocsStripped = 0x0001;
constexpr uint16_t kDynamicBase = 0x0040;
constexpr uint16_t kNxCompatible = 0x0100;
constexpr uint32_t kPageSize = 4096;
constexpr uint16_t kRelocationAbsolute = 0; // padding of a block
constexpr uint16_t kRelocationDir64 = 10;

// Data directory slots.
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kRelocationDirectory = 5;
constexpr uint32_t kImportAddressTable = 12;
constexpr uint32_t kDelayImportDirectory = 13;

// The DOS header; the PE header follows it directly, with no DOS program between them.
constexpr uint64_t kDosHeaderSize = 64;

// Offsets in the PE32+ optional header.
constexpr uint32_t kOptionalMagic = 0;
constexpr uint32_t kOptionalEntryPoint = 16;
constexpr uint32_t kOptionalImageBase = 24;
constexpr uint32_t kOptionalSectionAlignment = 32;
constexpr uint32_t kOptionalFileAlignment = 36;
constexpr uint32_t kOptionalSizeOfImage = 56;
constexpr uint32_t kOptionalSizeOfHeaders = 60;
constexpr uint32_t kOptionalSubsystem = 68;
constexpr uint32_t kOptionalDllCharacteristics = 70;
constexpr uint32_t kOptionalDirectoryCount = 108;
constexpr uint32_t kOptionalDirectories = 112;

// The certificate table's entries (WIN_CERTIFICATE): a 32-bit length that includes this 8-byte
// header, a revision and a type, then the certificate; each entry starts 8-byte aligned.
constexpr uint32_t kCertificateHeaderSize = 8;
constexpr uint16_t kCertificateRevision2 = 0x0200;
constexpr uint16_t kCertificatePkcsSignedData = 0x0002;

std::string Hex(uint64_t Value) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%llx", (unsigned long long)Value);
  return Text;
}

std::string MachineName(uint64_t Machine) {
  switch (Machine) {
  case kMachineAmd64:
    return "x86-64 (0x8664)";
  case kMachineArm64:
    return "AArch64 (0xAA64)";
  default:
    return Hex(Machine);
  }
}

// Little-endian reads that report a read past the end instead of making it.
class Reader {
public:
  explicit Reader(const std::vector<uint8_t> &Bytes) : File(Bytes) {}
  bool Has(uint64_t Offset, uint64_t Size) const {
    return Offset <= File.size() && Size <= File.size() - Offset;
  }
  uint64_t Read(uint64_t Offset, unsigned Size) const {
    uint64_t Value = 0;
    for (unsigned Index = 0; Index < Size; ++Index) {
      Value |= (uint64_t)File[Offset + Index] << (8 * Index);
    }
    return Value;
  }

private:
  const std::vector<uint8_t> &File;
};

// A data directory: an RVA and a size, except for the security directory, whose first member is a
// file offset.
struct Directory {
  uint32_t Address;
  uint32_t Size;
};

std::string ReadSections(const Reader &File, uint64_t Offset, unsigned Count, PeImage &Image) {
  if (!File.Has(Offset, 40ULL * Count)) {
    return "the section table runs past the end of the file";
  }
  uint64_t NextFree = Image.SizeOfHeaders;
  for (unsigned Index = 0; Index < Count; ++Index, Offset += 40) {
    PeSection Section;
    char Name[9] = {};
    for (unsigned Byte = 0; Byte < 8; ++Byte) {
      Name[Byte] = (char)File.Read(Offset + Byte, 1);
    }
    Section.Name = Name;
    Section.VirtualSize = (uint32_t)File.Read(Offset + 8, 4);
    Section.VirtualAddress = (uint32_t)File.Read(Offset + 12, 4);
    Section.RawSize = (uint32_t)File.Read(Offset + 16, 4);
    Section.RawOffset = (uint32_t)File.Read(Offset + 20, 4);
    Section.Characteristics = (uint32_t)File.Read(Offset + 36, 4);
    const std::string Which = "section " + Section.Name + ": ";
    if (Section.VirtualAddress % kPageSize != 0 || Section.VirtualAddress < NextFree) {
      return Which + "its address " + Hex(Section.VirtualAddress) +
             " is not page-aligned after the sections before it";
    }
    if ((uint64_t)Section.VirtualAddress + Section.VirtualSize > Image.SizeOfImage) {
      return Which + "it ends beyond the size of the image";
    }
    if (Section.RawSize != 0 && !File.Has(Section.RawOffset, Section.RawSize)) {
      return Which + "its contents run past the end of the file";
    }
    if ((Section.Characteristics & kSectionWrite) && (Section.Characteristics & kSectionExecute)) {
      return Which + "it is both writable and executable";
    }
    NextFree = (uint64_t)Section.VirtualAddress + Section.VirtualSize;
    Image.Sections.push_back(Section);
  }
  return "";
}

// The end of what a section maps from the file, as an address: the smaller of its raw and its
// virtual size. Past its raw size there is no file content; past its virtual size lies the file's
// padding, which is not mapped.
uint64_t MappedContentsEnd(const PeSection &Section) {
  const uint32_t Mapped =
      Section.RawSize < Section.VirtualSize ? Section.RawSize : Section.VirtualSize;
  return (uint64_t)Section.VirtualAddress + Mapped;
}

// The directory is read from the file here, but a firmware reads it in the loaded image: it must
// lie in what its section maps.
std::string ReadRelocations(const Reader &File, Directory Relocations, PeImage &Image) {
  const PeSection *Holder = SectionAt(Image, Relocations.Address);
  if (Holder == nullptr ||
      (uint64_t)Relocations.Address + Relocations.Size > MappedContentsEnd(*Holder)) {
    return "the base relocations lie outside the mapped contents of the sections";
  }
  const uint64_t Start = Holder->RawOffset + (Relocations.Address - Holder->VirtualAddress);
  uint64_t Offset = Start;
  while (Offset < Start + Relocations.Size) {
    if (Offset + 8 > Start + Relocations.Size) {
      return "a base relocation block is cut short";
    }
    const uint32_t PageRva = (uint32_t)File.Read(Offset, 4);
    const uint32_t BlockSize = (uint32_t)File.Read(Offset + 4, 4);
    if (BlockSize < 8 || BlockSize % 2 != 0 || Offset + BlockSize > Start + Relocations.Size) {
      return "a base relocation block has a bad size (" + Hex(BlockSize) + ")";
    }
    for (uint64_t Entry = Offset + 8; Entry < Offset + BlockSize; Entry += 2) {
      const uint16_t Value = (uint16_t)File.Read(Entry, 2);
      const uint16_t Type = Value >> 12;
      const uint64_t Rva = (uint64_t)PageRva + (Value & 0xFFF);
      if (Type == kRelocationAbsolute) {
        continue;
      }
      if (Type != kRelocationDir64) {
        return "relocation type " + std::to_string(Type) + " at " + Hex(Rva) + " is not DIR64";
      }
      const PeSection *Target = SectionAt(Image, Rva);
      if (Target == nullptr || Rva + 8 > (uint64_t)Target->VirtualAddress + Target->VirtualSize) {
        return "the relocation at " + Hex(Rva) + " lies outside every section";
      }
      Image.Relocations.push_back((uint32_t)Rva);
    }
    Offset += BlockSize;
  }
  if (Image.Relocations.empty()) {
    return "it has no base relocations";
  }
  return "";
}

// The security directory holds a file offset: the table must lie in the file, after the headers
// and every section's contents (nothing of it is mapped), and consist of whole, aligned PKCS #7
// entries.
std::string ReadCertificateTable(const Reader &File, Directory Table, PeImage &Image) {
  if (Table.Address == 0 && Table.Size == 0) {
    return "";
  }
  const std::string Where = "its certificate table (file offset " + Hex(Table.Address) + ", " +
                            std::to_string(Table.Size) + " bytes) ";
  if (Table.Size == 0) {
    return Where + "is empty";
  }
  if (!File.Has(Table.Address, Table.Size)) {
    return Where + "runs past the end of the file";
  }
  if (Table.Address % 8 != 0) {
    return Where + "is not 8-byte aligned";
  }
  uint64_t MappedEnd = Image.SizeOfHeaders;
  for (const PeSection &Section : Image.Sections) {
    if ((uint64_t)Section.RawOffset + Section.RawSize > MappedEnd && Section.RawSize != 0) {
      MappedEnd = (uint64_t)Section.RawOffset + Section.RawSize;
    }
  }
  if (Table.Address < MappedEnd) {
    return Where + "overlaps the headers or the contents of a section, which end at " +
           Hex(MappedEnd);
  }
  const uint64_t End = (uint64_t)Table.Address + Table.Size;
  for (uint64_t Entry = Table.Address; Entry < End;) {
    const uint64_t Length = End - Entry < kCertificateHeaderSize ? 0 : File.Read(Entry, 4);
    if (Length <= kCertificateHeaderSize || Length > End - Entry) {
      return "the certificate entry at file offset " + Hex(Entry) + " has a bad length (" +
             Hex(Length) + ")";
    }
    const uint64_t Revision = File.Read(Entry + 4, 2);
    const uint64_t Type = File.Read(Entry + 6, 2);
    if (Revision != kCertificateRevision2 || Type != kCertificatePkcsSignedData) {
      return "the certificate entry at file offset " + Hex(Entry) + " is no PKCS #7 signature " +
             "(revision " + Hex(Revision) + ", type " + Hex(Type) + ")";
    }
    ++Image.Certificates;
    Entry += (Length + 7) / 8 * 8;
  }
  Image.CertificateTableOffset = Table.Address;
  Image.CertificateTableSize = Table.Size;
  return "";
}

} // namespace

const PeSection *SectionAt(const PeImage &Image, uint64_t Rva) {
  for (const PeSection &Section : Image.Sections) {
    if (Rva >= Section.VirtualAddress &&
        Rva < (uint64_t)Section.VirtualAddress + Section.VirtualSize) {
      return &Section;
    }
  }
  return nullptr;
}

std::string ReadDriverImage(const std::vector<uint8_t> &Bytes, uint16_t ExpectedMachine,
                            PeImage &Image) {
  Image = PeImage();
  const Reader File(Bytes);
  if (!File.Has(0, 64) || File.Read(0, 2) != 0x5A4D) {
    return "it is not a PE image (no MZ header)";
  }
  const uint64_t Pe = File.Read(60, 4);
  if (!File.Has(Pe, 24) || File.Read(Pe, 4) != 0x00004550) {
    return "it is not a PE image (no PE signature)";
  }
  const uint64_t Machine = File.Read(Pe + 4, 2);
  if (Machine != ExpectedMachine) {
    return "machine " + Hex(Machine) + " is not " + MachineName(ExpectedMachine);
  }
  const unsigned SectionCount = (unsigned)File.Read(Pe + 6, 2);
  const uint64_t TimeStamp = File.Read(Pe + 8, 4);
  const uint64_t OptionalSize = File.Read(Pe + 20, 2);
  const uint64_t FileCharacteristics = File.Read(Pe + 22, 2);
  const uint64_t Optional = Pe + 24;
  if (OptionalSize < kOptionalDirectories || !File.Has(Optional, OptionalSize)) {
    return "its optional header is missing or cut short";
  }
  if (File.Read(Optional + kOptionalMagic, 2) != kMagicPe32Plus) {
    return "it is not PE32+";
  }
  const uint64_t Subsystem = File.Read(Optional + kOptionalSubsystem, 2);
  if (Subsystem != kSubsystemBootServiceDriver) {
    return "subsystem " + std::to_string(Subsystem) + " is not EFI boot-service driver (11)";
  }
  if (TimeStamp != 0) {
    return "it carries a time stamp (" + Hex(TimeStamp) + "), so builds are not reproducible";
  }
  const uint64_t DllCharacteristics = File.Read(Optional + kOptionalDllCharacteristics, 2);
  if ((DllCharacteristics & kNxCompatible) == 0) {
    return "it is not marked NX-compatible";
  }
  if ((DllCharacteristics & kDynamicBase) == 0 || (FileCharacteristics & kRelocsStripped) != 0) {
    return "it is not marked relocatable";
  }
  if (File.Read(Optional + kOptionalSectionAlignment, 4) != kPageSize) {
    return "its sections are not aligned to 4 KiB";
  }
  Image.ImageBase = File.Read(Optional + kOptionalImageBase, 8);
  Image.SizeOfImage = (uint32_t)File.Read(Optional + kOptionalSizeOfImage, 4);
  Image.SizeOfHeaders = (uint32_t)File.Read(Optional + kOptionalSizeOfHeaders, 4);
  Image.EntryPoint = (uint32_t)File.Read(Optional + kOptionalEntryPoint, 4);
  if (Image.SizeOfHeaders > Image.SizeOfImage || !File.Has(0, Image.SizeOfHeaders)) {
    return "its header size is wrong";
  }
  // The PE header, the optional header and the section table must lie in the headers that are
  // mapped and digested, not anywhere e_lfanew points (such as an appended certificate entry,
  // which an Authenticode digest leaves out).
  const uint64_t HeadersEnd = Optional + OptionalSize + 40ULL * SectionCount;
  if (HeadersEnd > Image.SizeOfHeaders) {
    return "its headers end at " + Hex(HeadersEnd) + ", past its header size (" +
           Hex(Image.SizeOfHeaders) + ")";
  }
  // No file block is spent on headers that fit in fewer: nothing stands between the DOS header
  // and the PE header, and the headers take as few blocks of the file alignment as hold them.
  if (Pe != kDosHeaderSize) {
    return "its PE header is at " + Hex(Pe) + ", not right after the DOS header (" +
           Hex(kDosHeaderSize) + ")";
  }
  const uint64_t FileAlignment = File.Read(Optional + kOptionalFileAlignment, 4);
  if (FileAlignment < 512 || (FileAlignment & (FileAlignment - 1)) != 0) {
    return "its file alignment " + Hex(FileAlignment) + " is no power of two from 512 on";
  }
  const uint64_t HeaderBlocks = (HeadersEnd + FileAlignment - 1) / FileAlignment * FileAlignment;
  if (Image.SizeOfHeaders != HeaderBlocks) {
    return "its headers take " + Hex(Image.SizeOfHeaders) + " bytes of the file where " +
           Hex(HeaderBlocks) + " hold them";
  }

  const uint64_t DirectoryCount = File.Read(Optional + kOptionalDirectoryCount, 4);
  if (DirectoryCount > 16 || OptionalSize < kOptionalDirectories + 8 * DirectoryCount) {
    return "its data directories do not fit its optional header";
  }
  auto DirectoryAt = [&](uint32_t Slot) -> Directory {
    if (Slot >= DirectoryCount) {
      return {0, 0};
    }
    const uint64_t Offset = Optional + kOptionalDirectories + 8 * Slot;
    return {(uint32_t)File.Read(Offset, 4), (uint32_t)File.Read(Offset + 4, 4)};
  };
  for (uint32_t Slot : {kImportDirectory, kImportAddressTable, kDelayImportDirectory}) {
    const Directory Imports = DirectoryAt(Slot);
    if (Imports.Address != 0 || Imports.Size != 0) {
      return "it has an import table (data directory " + std::to_string(Slot) + ")";
    }
  }

  const std::string SectionFault = ReadSections(File, Optional + OptionalSize, SectionCount, Image);
  if (!SectionFault.empty()) {
    return SectionFault;
  }
  const PeSection *EntrySection = SectionAt(Image, Image.EntryPoint);
  if (EntrySection == nullptr || (EntrySection->Characteristics & kSectionExecute) == 0) {
    return "its entry point " + Hex(Image.EntryPoint) + " is not in an executable section";
  }

  const std::string CertificateFault =
      ReadCertificateTable(File, DirectoryAt(kSecurityDirectory), Image);
  if (!CertificateFault.empty()) {
    return CertificateFault;
  }
  const Directory Relocations = DirectoryAt(kRelocationDirectory);
  if (Relocations.Size == 0) {
    return "it has no base relocations";
  }
  return ReadRelocations(File, Relocations, Image);
}
