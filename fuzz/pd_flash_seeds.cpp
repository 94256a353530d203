#include "fuzz/pd_flash_seeds.h"

#include "pd_controller_flash/flash_crc32.h"
#include "pd_controller_flash/region_programming.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace pd_flash_input;

namespace {

// A whole flash: erased, with its identification block.
struct SeedFlash {
  std::vector<UINT8> Bytes = std::vector<UINT8>(PD_FLASH_DEVICE_SIZE, PD_FLASH_ERASED_BYTE);

  SeedFlash() { BuildPdFlashIdentification(Block(PD_FLASH_IDENTIFICATION_BLOCK)); }
  UINT8 *Block(UINT32 Index) { return Bytes.data() + size_t{Index} * PD_FLASH_BLOCK_SIZE; }
  PD_FLASH_REGION_HEADER &Header(UINT32 Region) {
    return *reinterpret_cast<PD_FLASH_REGION_HEADER *>(Block(PdFlashHeaderBlock(Region)));
  }
};

// Short images, two blocks each, not whole ones: a region's seed bytes are its image's alone.
std::vector<UINT8> SeedImage(UINT8 Seed, size_t Size) {
  std::vector<UINT8> Image(Size);
  for (size_t Index = 0; Index < Size; Index++) {
    Image[Index] = (UINT8)(Index * 7 + Index / 4096 + Seed * 13 + 1);
  }
  return Image;
}

const std::vector<UINT8> &ImageA() {
  static const std::vector<UINT8> Image = SeedImage(1, 4500);
  return Image;
}

const std::vector<UINT8> &ImageB() {
  static const std::vector<UINT8> Image = SeedImage(2, 4200);
  return Image;
}

void PutImage(SeedFlash &Flash, UINT32 Region, const std::vector<UINT8> &Image, UINT32 Version,
              UINT32 Sequence) {
  std::memcpy(Flash.Block(PdFlashRegionFirstBlock(Region)), Image.data(), Image.size());
  BuildPdFlashHeaderBlock(Region, Image.data(), (UINT32)Image.size(), Version, Sequence,
                          Flash.Block(PdFlashHeaderBlock(Region)));
}

// Seals a header again after a change to its members: only the changed member is wrong.
void Reseal(SeedFlash &Flash, UINT32 Region) {
  PD_FLASH_REGION_HEADER &Header = Flash.Header(Region);
  Header.HeaderCrc32 = PdFlashCrc32Update(PD_FLASH_CRC32_START, &Header,
                                          __builtin_offsetof(PD_FLASH_REGION_HEADER, HeaderCrc32));
}

// Seals the image CRC-32 over the bytes that the header's offset and size name from the start of
// its region, inside it or not, then the header: only a bound can refuse it.
void SealImageAnywhere(SeedFlash &Flash, UINT32 Region) {
  PD_FLASH_REGION_HEADER &Header = Flash.Header(Region);
  const size_t Start = size_t{PdFlashRegionPointer(Region)} + Header.ApplicationOffset;
  Header.ImageCrc32 =
      PdFlashCrc32Update(PD_FLASH_CRC32_START, Flash.Bytes.data() + Start, Header.ImageSize);
  Reseal(Flash, Region);
}

struct SeedCase {
  const char *Name;
  // What each region holds first: nothing (erased), image A or image B.
  int Region0;
  int Region1;
  std::function<void(SeedFlash &)> Change;
  UINT8 Sealing; // the input's sealing bits: they must leave the flash as it is
};

constexpr int Erased = 0;
constexpr int A = 1;
constexpr int B = 2;

void Nothing(SeedFlash &) {}

void EraseHeader0(SeedFlash &Flash) {
  std::memset(Flash.Block(0), PD_FLASH_ERASED_BYTE, PD_FLASH_BLOCK_SIZE);
}

const SeedCase SeedCases[] = {
    {"blank flash", Erased, Erased, Nothing, 0},
    {"region 0 only", A, Erased, Nothing, 0},
    {"region 0 only, sealed by the input", A, Erased, Nothing,
     (UINT8)(SealImageCrc32(0) | SealHeaderCrc32(0))},
    {"region 1 only", Erased, A, Nothing, 0},
    {"region 1 only, sealed by the input", Erased, A, Nothing,
     (UINT8)(SealImageCrc32(1) | SealHeaderCrc32(1))},
    {"both valid: region 0 wins", A, B, Nothing, 0},
    {"both valid, sealed by the input", A, B, Nothing, kSealEverything},
    {"header 0 erased", A, B, EraseHeader0, 0},
    {"header 0 torn: its second half still erased", A, B,
     [](SeedFlash &Flash) { std::memset(Flash.Block(0) + 20, PD_FLASH_ERASED_BYTE, 20); }, 0},
    {"header 0 torn: one bit of its CRC-32", A, B,
     [](SeedFlash &Flash) { Flash.Header(0).HeaderCrc32 ^= 1; }, 0},
    {"header 0 with another magic", A, B,
     [](SeedFlash &Flash) {
       Flash.Header(0).Magic ^= 0x20;
       Reseal(Flash, 0);
     },
     0},
    {"header 0 of another layout revision", A, B,
     [](SeedFlash &Flash) {
       Flash.Header(0).LayoutRevision = 2;
       Reseal(Flash, 0);
     },
     0},
    {"header 0 pointing at region 1", A, B,
     [](SeedFlash &Flash) {
       Flash.Header(0).RegionPointer = PdFlashRegionPointer(1);
       Reseal(Flash, 0);
     },
     0},
    {"header 0's image beyond its region: into region 1's first block", A, B,
     [](SeedFlash &Flash) {
       Flash.Header(0).ApplicationOffset = PD_FLASH_REGION_SIZE - PD_FLASH_BLOCK_SIZE;
       Flash.Header(0).ImageSize = 2 * PD_FLASH_BLOCK_SIZE;
       SealImageAnywhere(Flash, 0);
     },
     0},
    {"header 0's image starting past its region's end", A, B,
     [](SeedFlash &Flash) {
       Flash.Header(0).ApplicationOffset = PD_FLASH_REGION_SIZE + PD_FLASH_BLOCK_SIZE;
       Flash.Header(0).ImageSize = PD_FLASH_BLOCK_SIZE;
       SealImageAnywhere(Flash, 0);
     },
     0},
    {"header 0 with an empty image", A, B,
     [](SeedFlash &Flash) {
       Flash.Header(0).ImageSize = 0;
       SealImageAnywhere(Flash, 0);
     },
     0},
    {"region 0's last byte changed", A, B,
     [](SeedFlash &Flash) { Flash.Block(PdFlashRegionFirstBlock(0))[ImageA().size() - 1] ^= 0x80; },
     0},
    {"region 0 half programmed", A, B,
     [](SeedFlash &Flash) {
       std::memcpy(Flash.Block(PdFlashRegionFirstBlock(0)), ImageB().data(), PD_FLASH_BLOCK_SIZE);
     },
     0},
    {"region 1's first byte changed, region 0 valid", A, B,
     [](SeedFlash &Flash) { Flash.Block(PdFlashRegionFirstBlock(1))[0] ^= 1; }, 0},
    {"region 1 torn and header 0 erased: nothing runs", A, B,
     [](SeedFlash &Flash) {
       EraseHeader0(Flash);
       Flash.Block(PdFlashRegionFirstBlock(1))[ImageB().size() - 1] ^= 1;
     },
     0},
    {"header 1 written for region 0", Erased, A,
     [](SeedFlash &Flash) {
       BuildPdFlashHeaderBlock(0, ImageA().data(), (UINT32)ImageA().size(), 1, 1, Flash.Block(1));
     },
     0},
    {"a shorter image, the rest of the region anything", Erased, A,
     [](SeedFlash &Flash) {
       BuildPdFlashHeaderBlock(1, ImageB().data(), 1000, 7, 3, Flash.Block(1));
       std::memcpy(Flash.Block(PdFlashRegionFirstBlock(1)), ImageB().data(), 1000);
     },
     0},
    {"the same image in both regions: an update cut between its header writes", A, A,
     [](SeedFlash &Flash) {
       BuildPdFlashHeaderBlock(1, ImageA().data(), (UINT32)ImageA().size(), 0x10001, 8,
                               Flash.Block(1));
     },
     0},
    {"the running header's sequence at its largest", A, Erased,
     [](SeedFlash &Flash) {
       Flash.Header(0).Sequence = 0xFFFFFFFFU;
       Reseal(Flash, 0);
     },
     0},
};

} // namespace

std::vector<std::vector<UINT8>> PdFlashSeeds() {
  const std::vector<UINT8> *Images[] = {nullptr, &ImageA(), &ImageB()};
  std::vector<std::vector<UINT8>> Seeds;
  std::vector<UINT8> Decoded;
  for (const SeedCase &Case : SeedCases) {
    SeedFlash Flash;
    const int Holds[] = {Case.Region0, Case.Region1};
    for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; Region++) {
      if (Holds[Region] != Erased) {
        PutImage(Flash, Region, *Images[Holds[Region]], 0x10000U + Region, 5 + Region);
      }
    }
    Case.Change(Flash);
    std::vector<UINT8> Seed = EncodePdFlashFuzzInput(Flash.Bytes, Case.Sealing);
    // The fuzz target must see the very flash of the case.
    DecodePdFlashFuzzInput(Seed.data(), Seed.size(), Decoded);
    if (Decoded != Flash.Bytes) {
      std::fprintf(stderr, "PD flash seed \"%s\" does not decode to its flash\n", Case.Name);
      std::abort();
    }
    Seeds.push_back(std::move(Seed));
  }
  return Seeds;
}
