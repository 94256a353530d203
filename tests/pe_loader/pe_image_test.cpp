// The PE loader's reading of the shipped driver images, one of each architecture and driver,
// unsigned and signed with the build's test key: both are accepted, mapped away from their
// preferred base and relocated, the signed one with its certificate table outside everything that
// is mapped; copies damaged in one field each, of either, are refused with a reason that names the
// fault.
#include "mapped_image.h"
#include "pe_image.h"
#include "shipped_driver_images.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> ReadFile(const char *Path) {
  std::ifstream Stream(Path, std::ios::binary);
  EXPECT_TRUE(Stream) << "cannot read " << Path;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(Stream)),
                              std::istreambuf_iterator<char>());
}

struct NamedImage {
  const char *Name;
  std::vector<uint8_t> File;
};

struct Damage {
  const char *What;
  std::function<void(std::vector<uint8_t> &)> Apply;
  std::string Reason; // a part of the refusal
};

class ShippedDriverImageTest : public testing::TestWithParam<ShippedDriverImage> {
protected:
  std::vector<uint8_t> ShippedImage() const { return ReadFile(GetParam().Path); }
  // The same image signed with the build's test key.
  std::vector<uint8_t> SignedImage() const { return ReadFile(GetParam().SignedPath); }
  std::vector<NamedImage> BothImages() const {
    return {{"unsigned", ShippedImage()}, {"signed", SignedImage()}};
  }
  std::string Read(const std::vector<uint8_t> &File, PeImage &Image) const {
    return ReadDriverImage(File, GetParam().Machine, Image);
  }
  unsigned SectionIndex(const std::vector<uint8_t> &File, const char *Name) const;
  uint64_t RelocationBlock(const std::vector<uint8_t> &File) const;
  void ExpectMappedAndRelocated(const std::vector<uint8_t> &File) const;
  std::vector<Damage> ImageDamages(const std::vector<uint8_t> &Shipped) const;
  void ExpectRefused(const std::vector<uint8_t> &Original,
                     const std::vector<Damage> &Damages) const;
};

uint16_t Read16(const std::vector<uint8_t> &File, uint64_t Offset) {
  uint16_t Value;
  std::memcpy(&Value, File.data() + Offset, 2);
  return Value;
}
uint32_t Read32(const std::vector<uint8_t> &File, uint64_t Offset) {
  uint32_t Value;
  std::memcpy(&Value, File.data() + Offset, 4);
  return Value;
}
void Write16(std::vector<uint8_t> &File, uint64_t Offset, uint16_t Value) {
  std::memcpy(File.data() + Offset, &Value, 2);
}
void Write32(std::vector<uint8_t> &File, uint64_t Offset, uint32_t Value) {
  std::memcpy(File.data() + Offset, &Value, 4);
}

// Where the fields lie in the shipped file.
struct Offsets {
  explicit Offsets(const std::vector<uint8_t> &File) {
    Pe = Read32(File, 60);
    Optional = Pe + 24;
    const uint16_t OptionalSize = (uint16_t)(File[Pe + 20] | File[Pe + 21] << 8);
    Sections = Optional + OptionalSize;
  }
  uint64_t Directory(unsigned Slot) const { return Optional + 112 + 8 * Slot; }
  uint64_t Section(unsigned Index) const { return Sections + 40 * Index; }
  uint64_t Pe, Optional, Sections;
};

void AppendPadding(std::vector<uint8_t> &File) {
  File.resize((File.size() + 7) / 8 * 8, 0);
}

// Moves the PE header, the optional header and the section table into a certificate entry
// appended to the file's certificate table (made when the file has none) and points e_lfanew at
// them: they then lie in the one region that an Authenticode digest leaves out, while
// SizeOfHeaders and everything mapped stay as they were.
void MoveHeadersIntoCertificateEntry(std::vector<uint8_t> &File) {
  const Offsets At(File);
  const uint64_t HeadersEnd = At.Section(Read16(File, At.Pe + 6));
  const std::vector<uint8_t> Headers(File.begin() + (std::ptrdiff_t)At.Pe,
                                     File.begin() + (std::ptrdiff_t)HeadersEnd);
  AppendPadding(File);
  const uint32_t Entry = (uint32_t)File.size();
  // A signed file's table ends the file, so the entry extends it; otherwise it is the table.
  const uint32_t Table =
      Read32(File, At.Directory(4) + 4) != 0 ? Read32(File, At.Directory(4)) : Entry;
  const uint32_t Length = 8 + (uint32_t)Headers.size();
  File.resize(File.size() + 8);
  Write32(File, Entry, Length);
  Write16(File, Entry + 4, 0x0200); // WIN_CERT_REVISION_2_0
  Write16(File, Entry + 6, 0x0002); // WIN_CERT_TYPE_PKCS_SIGNED_DATA
  File.insert(File.end(), Headers.begin(), Headers.end());
  AppendPadding(File);
  const uint32_t MovedPe = Entry + 8;
  Write32(File, 60, MovedPe);
  // The security directory that is read now is the moved one.
  const uint64_t MovedSecurity = MovedPe + (At.Directory(4) - At.Pe);
  Write32(File, MovedSecurity, Table);
  Write32(File, MovedSecurity + 4, (uint32_t)File.size() - Table);
}

// Moves the PE header, the optional header and the section table Distance bytes further from the
// start, as a DOS stub program between the DOS header and the PE header would; the headers still
// end within the first block.
void MoveHeadersBehindDosStub(std::vector<uint8_t> &File, uint32_t Distance) {
  const Offsets At(File);
  const uint64_t HeadersEnd = At.Section(Read16(File, At.Pe + 6));
  std::memmove(File.data() + At.Pe + Distance, File.data() + At.Pe, HeadersEnd - At.Pe);
  std::memset(File.data() + At.Pe, 0, Distance);
  Write32(File, 60, (uint32_t)At.Pe + Distance);
}

// Puts a second, empty block of Bytes between the headers and the sections' contents, as lld-link
// lays out the file, and moves every file offset behind it (the sections' contents and a signed
// image's certificate table) by as much.
void AddHeaderBlock(std::vector<uint8_t> &File, uint32_t Bytes) {
  const Offsets At(File);
  const uint32_t SizeOfHeaders = Read32(File, At.Optional + 60);
  File.insert(File.begin() + SizeOfHeaders, Bytes, 0);
  Write32(File, At.Optional + 60, SizeOfHeaders + Bytes);
  for (unsigned Index = 0; Index < Read16(File, At.Pe + 6); ++Index) {
    if (Read32(File, At.Section(Index) + 16) != 0) {
      Write32(File, At.Section(Index) + 20, Read32(File, At.Section(Index) + 20) + Bytes);
    }
  }
  if (Read32(File, At.Directory(4) + 4) != 0) {
    Write32(File, At.Directory(4), Read32(File, At.Directory(4)) + Bytes);
  }
}

unsigned ShippedDriverImageTest::SectionIndex(const std::vector<uint8_t> &File,
                                              const char *Name) const {
  PeImage Image;
  EXPECT_EQ("", Read(File, Image));
  for (unsigned Index = 0; Index < Image.Sections.size(); ++Index) {
    if (Image.Sections[Index].Name == Name) {
      return Index;
    }
  }
  ADD_FAILURE() << "no section " << Name;
  return 0;
}

// File offset of the first relocation block.
uint64_t ShippedDriverImageTest::RelocationBlock(const std::vector<uint8_t> &File) const {
  const Offsets At(File);
  const uint64_t Header = At.Section(SectionIndex(File, ".reloc"));
  const uint32_t Rva = Read32(File, At.Directory(5));
  return Read32(File, Header + 20) + (Rva - Read32(File, Header + 12));
}

TEST_P(ShippedDriverImageTest, AcceptsTheShippedImage) {
  const std::vector<uint8_t> File = ShippedImage();
  PeImage Image;
  ASSERT_EQ("", Read(File, Image));
  // The headers in the first 512-byte block, the PE header right after the DOS header.
  EXPECT_EQ(64u, Read32(File, 60));
  EXPECT_EQ(512u, Image.SizeOfHeaders);
  // The interface instances' function pointers, at the least.
  EXPECT_GE(Image.Relocations.size(), GetParam().InterfacePointers);
  const PeSection *Entry = SectionAt(Image, Image.EntryPoint);
  ASSERT_NE(nullptr, Entry);
  EXPECT_EQ(".text", Entry->Name);
}

void ShippedDriverImageTest::ExpectMappedAndRelocated(const std::vector<uint8_t> &File) const {
  PeImage Image;
  ASSERT_EQ("", Read(File, Image));
  std::string Fault;
  const std::unique_ptr<MappedImage> Mapped = MappedImage::Map(File, Image, Fault);
  ASSERT_NE(nullptr, Mapped) << Fault;
  const uint64_t Delta = (uint64_t)(uintptr_t)Mapped->Base() - Image.ImageBase;
  ASSERT_NE(0u, Delta);
  for (uint32_t Rva : Image.Relocations) {
    const PeSection *Section = SectionAt(Image, Rva);
    ASSERT_NE(nullptr, Section);
    uint64_t InFile, InMemory;
    std::memcpy(&InFile, File.data() + Section->RawOffset + (Rva - Section->VirtualAddress), 8);
    std::memcpy(&InMemory, Mapped->At(Rva), 8);
    EXPECT_EQ(InFile + Delta, InMemory) << "relocation at RVA 0x" << std::hex << Rva;
  }
  // Everything else of every section is the file's bytes, and zero beyond them.
  for (const PeSection &Section : Image.Sections) {
    for (uint32_t Offset = 0; Offset < Section.VirtualSize; ++Offset) {
      const uint32_t Rva = Section.VirtualAddress + Offset;
      bool Relocated = false;
      for (uint32_t Relocation : Image.Relocations) {
        Relocated = Relocated || (Rva >= Relocation && Rva < Relocation + 8);
      }
      if (!Relocated) {
        const uint8_t Expected =
            Offset < Section.RawSize ? File[Section.RawOffset + Offset] : (uint8_t)0;
        ASSERT_EQ(Expected, *(const uint8_t *)Mapped->At(Rva))
            << Section.Name << " at offset " << Offset;
      }
    }
  }
}

TEST_P(ShippedDriverImageTest, MapsAwayFromThePreferredBaseAndRelocates) {
  for (const NamedImage &Case : BothImages()) {
    SCOPED_TRACE(Case.Name);
    ExpectMappedAndRelocated(Case.File);
  }
}

TEST_P(ShippedDriverImageTest, AcceptsTheSignedImageWithItsCertificateTableAfterTheSections) {
  const std::vector<uint8_t> Unsigned = ShippedImage();
  const std::vector<uint8_t> Signed = SignedImage();
  PeImage Plain, Image;
  ASSERT_EQ("", Read(Unsigned, Plain));
  ASSERT_EQ("", Read(Signed, Image));
  EXPECT_EQ(0u, Plain.Certificates);
  EXPECT_EQ(0u, Plain.CertificateTableOffset);
  EXPECT_EQ(1u, Image.Certificates);
  // A file offset past everything the unsigned image holds, not an address inside the image.
  EXPECT_EQ(Unsigned.size(), Image.CertificateTableOffset);
  EXPECT_EQ(Signed.size(), (size_t)Image.CertificateTableOffset + Image.CertificateTableSize);
  // Signing changes nothing that is mapped.
  EXPECT_EQ(Plain.EntryPoint, Image.EntryPoint);
  EXPECT_EQ(Plain.SizeOfImage, Image.SizeOfImage);
  EXPECT_EQ(Plain.Relocations, Image.Relocations);
  ASSERT_EQ(Plain.Sections.size(), Image.Sections.size());
  for (size_t Index = 0; Index < Plain.Sections.size(); ++Index) {
    const PeSection &Before = Plain.Sections[Index];
    const PeSection &After = Image.Sections[Index];
    EXPECT_EQ(Before.Name, After.Name);
    EXPECT_EQ(Before.VirtualAddress, After.VirtualAddress);
    EXPECT_EQ(Before.RawOffset, After.RawOffset);
    EXPECT_EQ(Before.RawSize, After.RawSize);
    EXPECT_TRUE(std::equal(Unsigned.begin() + Before.RawOffset,
                           Unsigned.begin() + Before.RawOffset + Before.RawSize,
                           Signed.begin() + After.RawOffset))
        << Before.Name;
  }
}

void ShippedDriverImageTest::ExpectRefused(const std::vector<uint8_t> &Original,
                                           const std::vector<Damage> &Damages) const {
  for (const Damage &Case : Damages) {
    std::vector<uint8_t> File = Original;
    Case.Apply(File);
    PeImage Image;
    const std::string Refusal = Read(File, Image);
    EXPECT_NE(std::string::npos, Refusal.find(Case.Reason))
        << Case.What << ": refused with \"" << Refusal << "\"";
  }
}

// Damage to the headers, sections and relocations: refused alike whether the image is signed or
// not. The cases keep copies of the offsets they write at.
std::vector<Damage>
ShippedDriverImageTest::ImageDamages(const std::vector<uint8_t> &Shipped) const {
  const Offsets At(Shipped);
  const unsigned Text = SectionIndex(Shipped, ".text");
  const unsigned Data = SectionIndex(Shipped, ".data");
  const uint64_t Block = RelocationBlock(Shipped);
  // The relocation directory fills its section's mapped size; the file pads the section to a
  // larger raw size, with room for one more block.
  const uint64_t Reloc = At.Section(SectionIndex(Shipped, ".reloc"));
  const uint32_t RelocMappedEnd = Read32(Shipped, Reloc + 12) + Read32(Shipped, Reloc + 8);
  const uint32_t RelocFileEnd = Read32(Shipped, Reloc + 20) + Read32(Shipped, Reloc + 8);
  EXPECT_EQ(RelocMappedEnd,
            Read32(Shipped, At.Directory(5)) + Read32(Shipped, At.Directory(5) + 4));
  EXPECT_GE(Read32(Shipped, Reloc + 16), Read32(Shipped, Reloc + 8) + 12);
  // x86-64 for an AArch64 image and the other way round.
  const uint16_t Other = GetParam().Machine == kMachineAmd64 ? kMachineArm64 : kMachineAmd64;
  const std::string Expected = GetParam().MachineName;
  return {
      {"no MZ header", [](auto &File) { File[0] = 'X'; }, "no MZ header"},
      {"no PE signature", [=](auto &File) { File[At.Pe] = 'X'; }, "no PE signature"},
      {"i386 machine", [=](auto &File) { Write16(File, At.Pe + 4, 0x14C); },
       "machine 0x14c is not " + Expected},
      {"the other architecture's machine", [=](auto &File) { Write16(File, At.Pe + 4, Other); },
       "is not " + Expected},
      {"PE32", [=](auto &File) { Write16(File, At.Optional, 0x10B); }, "not PE32+"},
      {"EFI application", [=](auto &File) { Write16(File, At.Optional + 68, 10); },
       "subsystem 10 is not EFI boot-service driver"},
      {"runtime driver", [=](auto &File) { Write16(File, At.Optional + 68, 12); }, "subsystem 12"},
      {"time stamp", [=](auto &File) { Write32(File, At.Pe + 8, 0x65000000); }, "time stamp"},
      {"not NX-compatible", [=](auto &File) { File[At.Optional + 71] &= ~0x01; }, "NX-compatible"},
      {"relocations stripped", [=](auto &File) { File[At.Pe + 22] |= 0x01; }, "relocatable"},
      {"512-byte sections", [=](auto &File) { Write32(File, At.Optional + 32, 512); },
       "aligned to 4 KiB"},
      {"import table", [=](auto &File) { Write32(File, At.Directory(1), 0x3000); }, "import table"},
      {"import address table", [=](auto &File) { Write32(File, At.Directory(12) + 4, 8); },
       "import table"},
      {"delay imports", [=](auto &File) { Write32(File, At.Directory(13), 0x3000); },
       "import table"},
      {"no relocation directory", [=](auto &File) { Write32(File, At.Directory(5) + 4, 0); },
       "no base relocations"},
      {"HIGHLOW relocation", [=](auto &File) { File[Block + 9] = (File[Block + 9] & 0x0F) | 0x30; },
       "relocation type 3"},
      // Every entry of every block, however many pages the image's relocations cover.
      {"only padding relocations",
       [=](auto &File) {
         const uint64_t End = Block + Read32(File, At.Directory(5) + 4);
         for (uint64_t Start = Block; Start + 8 <= End && Read32(File, Start + 4) >= 8;
              Start += Read32(File, Start + 4)) {
           for (uint64_t Entry = Start + 8; Entry < Start + Read32(File, Start + 4); Entry += 2) {
             File[Entry + 1] &= 0x0F;
           }
         }
       },
       "no base relocations"},
      {"relocation beyond the image", [=](auto &File) { Write32(File, Block, 0x100000); },
       "outside every section"},
      {"relocation block size", [=](auto &File) { Write32(File, Block + 4, 7); }, "bad size"},
      // A block of one DIR64 relocation (the first one again) in the file's padding after the
      // mapped size of .reloc: a firmware, reading the loaded image, finds zeros there.
      {"relocations past the mapped size of their section",
       [=](auto &File) {
         Write32(File, RelocFileEnd, Read32(File, Block));
         Write32(File, RelocFileEnd + 4, 12);
         Write16(File, RelocFileEnd + 8, Read16(File, Block + 8));
         Write16(File, RelocFileEnd + 10, 0);
         Write32(File, At.Directory(5) + 4, RelocMappedEnd + 12 - Read32(File, At.Directory(5)));
       },
       "base relocations lie outside"},
      {"writable code", [=](auto &File) { File[At.Section(Text) + 39] |= 0x80; },
       "section .text: it is both writable and executable"},
      {"executable data", [=](auto &File) { File[At.Section(Data) + 39] |= 0x20; },
       "section .data: it is both writable and executable"},
      {"entry point in data",
       [=](auto &File) { Write32(File, At.Optional + 16, Read32(File, At.Section(Data) + 12)); },
       "entry point"},
      {"section beyond the file",
       [=](auto &File) { Write32(File, At.Section(Text) + 20, 0x7FFFFFF0); },
       "past the end of the file"},
      {"section beyond the image",
       [=](auto &File) { Write32(File, At.Section(Text) + 8, 0x7FFFFFF0); },
       "beyond the size of the image"},
      {"headers longer than SizeOfHeaders",
       [=](auto &File) { Write32(File, At.Optional + 60, 0x100); }, "past its header size (0x100)"},
      {"headers in an appended certificate entry", MoveHeadersIntoCertificateEntry,
       "past its header size"},
      {"a DOS stub before the PE header", [](auto &File) { MoveHeadersBehindDosStub(File, 8); },
       "PE header is at 0x48, not right after the DOS header"},
      {"headers in two file blocks", [](auto &File) { AddHeaderBlock(File, 512); },
       "headers take 0x400 bytes of the file where 0x200 hold them"},
      // What lld-link writes: a 56-byte DOS stub program, and the headers in two blocks.
      {"lld-link's layout",
       [](auto &File) {
         AddHeaderBlock(File, 512);
         MoveHeadersBehindDosStub(File, 56);
       },
       "PE header is at 0x78"},
      {"file alignment below 512", [=](auto &File) { Write32(File, At.Optional + 36, 256); },
       "file alignment 0x100"},
  };
}

TEST_P(ShippedDriverImageTest, RefusesDamagedImages) {
  for (const NamedImage &Case : BothImages()) {
    SCOPED_TRACE(Case.Name);
    ExpectRefused(Case.File, ImageDamages(Case.File));
  }
}

// The security directory gives a file offset: read as an address, or pointing anywhere but past
// the mapped contents, or at entries that are no PKCS #7 signature, it is refused.
TEST_P(ShippedDriverImageTest, RefusesDamagedCertificateTables) {
  const std::vector<uint8_t> Signed = SignedImage();
  const Offsets At(Signed);
  const uint64_t Security = At.Directory(4);
  const uint32_t Table = Read32(Signed, Security);
  const uint32_t Size = Read32(Signed, Security + 4);
  const uint32_t TextAddress = Read32(Signed, At.Section(SectionIndex(Signed, ".text")) + 12);
  const std::vector<Damage> Damages = {
      {"table at the address of .text", [&](auto &File) { Write32(File, Security, TextAddress); },
       "overlaps the headers or the contents of a section"},
      {"table in the headers", [&](auto &File) { Write32(File, Security, 8); },
       "overlaps the headers"},
      {"table beyond the file", [&](auto &File) { Write32(File, Security, (uint32_t)File.size()); },
       "runs past the end of the file"},
      {"table longer than the file", [&](auto &File) { Write32(File, Security + 4, Size + 8); },
       "runs past the end of the file"},
      {"table size wraps around", [&](auto &File) { Write32(File, Security + 4, 0xFFFFFFF8); },
       "runs past the end of the file"},
      {"table not aligned",
       [&](auto &File) {
         Write32(File, Security, Table + 4);
         Write32(File, Security + 4, Size - 4);
       },
       "not 8-byte aligned"},
      {"empty table", [&](auto &File) { Write32(File, Security + 4, 0); }, "is empty"},
      {"entry of length 0", [&](auto &File) { Write32(File, Table, 0); }, "bad length (0x0)"},
      {"entry longer than the table", [&](auto &File) { Write32(File, Table, Size + 8); },
       "bad length"},
      {"entry of revision 1.0", [&](auto &File) { Write16(File, Table + 4, 0x0100); },
       "no PKCS #7 signature (revision 0x100, type 0x2)"},
      {"entry of an X.509 certificate", [&](auto &File) { Write16(File, Table + 6, 0x0001); },
       "no PKCS #7 signature (revision 0x200, type 0x1)"},
      {"second entry of a bare header",
       [&](auto &File) {
         File.insert(File.end(), {8, 0, 0, 0, 0, 2, 2, 0});
         Write32(File, Security + 4, Size + 8);
       },
       "bad length (0x8)"},
  };
  ExpectRefused(Signed, Damages);
}

// A file cut anywhere is refused; nothing is read past its end.
TEST_P(ShippedDriverImageTest, RefusesEveryTruncatedCopy) {
  for (const NamedImage &Case : BothImages()) {
    for (size_t Length = 0; Length < Case.File.size(); ++Length) {
      const std::vector<uint8_t> File(Case.File.begin(),
                                      Case.File.begin() + (std::ptrdiff_t)Length);
      PeImage Image;
      EXPECT_NE("", Read(File, Image)) << Case.Name << " cut to " << Length << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Architectures, ShippedDriverImageTest,
                         testing::ValuesIn(kShippedDriverImages),
                         [](const testing::TestParamInfo<ShippedDriverImage> &Info) {
                           return std::string(Info.param.Name);
                         });

} // namespace
