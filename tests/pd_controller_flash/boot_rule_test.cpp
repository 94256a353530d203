// The controller's boot rule: region 0 when it is valid, region 1 otherwise, none on a flash with
// no valid region; and what makes a region valid.
#include "flash_images.h"

#include "pd_controller_flash/flash_crc32.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::vector<UINT8> ImageA = TestImage(1);
const std::vector<UINT8> ImageB = TestImage(2);

PD_FLASH_REGION_HEADER &HeaderOf(MemoryFlash &Flash, UINT32 Region) {
  return *reinterpret_cast<PD_FLASH_REGION_HEADER *>(Flash.Block(PdFlashHeaderBlock(Region)));
}

// Changes a header's member and seals it again with a correct CRC-32: only the member is wrong.
void Reseal(MemoryFlash &Flash, UINT32 Region) {
  PD_FLASH_REGION_HEADER &Header = HeaderOf(Flash, Region);
  Header.HeaderCrc32 = PdFlashCrc32Update(PD_FLASH_CRC32_START, &Header,
                                          __builtin_offsetof(PD_FLASH_REGION_HEADER, HeaderCrc32));
}

// Seals a header's image CRC-32 over the bytes that its offset and size name, counted from the
// start of its region whether they stay in it or not, then the header itself.
void SealImageCrc32(MemoryFlash &Flash, UINT32 Region) {
  PD_FLASH_REGION_HEADER &Header = HeaderOf(Flash, Region);
  const size_t Start = size_t{PdFlashRegionPointer(Region)} + Header.ApplicationOffset;
  ASSERT_LE(Start + Header.ImageSize, Flash.Bytes.size());
  Header.ImageCrc32 =
      PdFlashCrc32Update(PD_FLASH_CRC32_START, Flash.Bytes.data() + Start, Header.ImageSize);
  Reseal(Flash, Region);
}

struct BootCase {
  const char *Name;
  // What each region holds before the change: nothing (erased), image A or image B.
  int Region0;
  int Region1;
  std::function<void(MemoryFlash &)> Change;
  UINT32 Boots; // the region the controller runs
  UINT32 Flags; // PD_FLASH_BOOT_ bits
};

constexpr int Erased = 0;
constexpr int A = 1;
constexpr int B = 2;
constexpr UINT32 Valid0 = PD_FLASH_BOOT_REGION0_VALID;
constexpr UINT32 Valid1 = PD_FLASH_BOOT_REGION1_VALID;
constexpr UINT32 Runs1 = PD_FLASH_BOOT_RUNS_REGION1;

void Nothing(MemoryFlash &) {}

const BootCase BootCases[] = {
    {"blank flash", Erased, Erased, Nothing, PD_FLASH_NO_REGION, 0},
    {"region 0 only", A, Erased, Nothing, 0, Valid0},
    {"region 1 only", Erased, A, Nothing, 1, Valid1 | Runs1},
    {"both valid: region 0 wins", A, B, Nothing, 0, Valid0 | Valid1},
    {"header 0 erased", A, B,
     [](MemoryFlash &Flash) {
       std::memset(Flash.Block(0), PD_FLASH_ERASED_BYTE, PD_FLASH_BLOCK_SIZE);
     },
     1, Valid1 | Runs1},
    {"header 0 torn: its second half still erased", A, B,
     [](MemoryFlash &Flash) { std::memset(Flash.Block(0) + 20, PD_FLASH_ERASED_BYTE, 20); }, 1,
     Valid1 | Runs1},
    {"header 0 torn: one bit of its CRC-32", A, B,
     [](MemoryFlash &Flash) { HeaderOf(Flash, 0).HeaderCrc32 ^= 1; }, 1, Valid1 | Runs1},
    {"header 0 with another magic", A, B,
     [](MemoryFlash &Flash) {
       HeaderOf(Flash, 0).Magic ^= 0x20;
       Reseal(Flash, 0);
     },
     1, Valid1 | Runs1},
    {"header 0 of another layout revision", A, B,
     [](MemoryFlash &Flash) {
       HeaderOf(Flash, 0).LayoutRevision = 2;
       Reseal(Flash, 0);
     },
     1, Valid1 | Runs1},
    {"header 0 pointing at region 1", A, B,
     [](MemoryFlash &Flash) {
       HeaderOf(Flash, 0).RegionPointer = PdFlashRegionPointer(1);
       Reseal(Flash, 0);
     },
     1, Valid1 | Runs1},
    // In the three cases below both CRC-32s match what a rule without the bound would read: only
    // the bound keeps region 0 from booting.
    {"header 0's image beyond its region: into region 1's first block", A, B,
     [](MemoryFlash &Flash) {
       HeaderOf(Flash, 0).ApplicationOffset = PD_FLASH_BLOCK_SIZE;
       SealImageCrc32(Flash, 0);
     },
     1, Valid1 | Runs1},
    {"header 0's image starting past its region's end", A, B,
     [](MemoryFlash &Flash) {
       HeaderOf(Flash, 0).ApplicationOffset = PD_FLASH_REGION_SIZE + PD_FLASH_BLOCK_SIZE;
       HeaderOf(Flash, 0).ImageSize = PD_FLASH_BLOCK_SIZE;
       SealImageCrc32(Flash, 0);
     },
     1, Valid1 | Runs1},
    {"header 0 with an empty image", A, B,
     [](MemoryFlash &Flash) {
       HeaderOf(Flash, 0).ImageSize = 0;
       SealImageCrc32(Flash, 0);
     },
     1, Valid1 | Runs1},
    {"region 0's last byte changed", A, B,
     [](MemoryFlash &Flash) { Flash.Block(PdFlashRegionFirstBlock(1))[-1] ^= 0x80; }, 1,
     Valid1 | Runs1},
    {"region 0 half programmed", A, B,
     [](MemoryFlash &Flash) {
       std::memcpy(Flash.Block(PdFlashRegionFirstBlock(0)), ImageB.data(), 16 * 4096);
     },
     1, Valid1 | Runs1},
    {"region 1's first byte changed, region 0 valid", A, B,
     [](MemoryFlash &Flash) { Flash.Block(PdFlashRegionFirstBlock(1))[0] ^= 1; }, 0, Valid0},
    {"region 1 torn and header 0 erased: nothing runs", A, B,
     [](MemoryFlash &Flash) {
       std::memset(Flash.Block(0), PD_FLASH_ERASED_BYTE, PD_FLASH_BLOCK_SIZE);
       Flash.Block(PdFlashRegionFirstBlock(1) + 31)[4095] ^= 1;
     },
     PD_FLASH_NO_REGION, 0},
    {"header 1 written for region 0", Erased, A,
     [](MemoryFlash &Flash) {
       BuildPdFlashHeaderBlock(0, ImageA.data(), static_cast<UINT32>(ImageA.size()), 1, 1,
                               Flash.Block(1));
     },
     PD_FLASH_NO_REGION, 0},
    {"a shorter image, the rest of the region anything", Erased, A,
     [](MemoryFlash &Flash) {
       BuildPdFlashHeaderBlock(1, ImageB.data(), 1000, 7, 3, Flash.Block(1));
       std::memcpy(Flash.Block(PdFlashRegionFirstBlock(1)), ImageB.data(), 1000);
     },
     1, Valid1 | Runs1},
};

TEST(PdFlashBootRule, GivesTheRegionThatTheControllerBoots) {
  for (const BootCase &Case : BootCases) {
    MemoryFlash Flash;
    const std::vector<UINT8> *Images[] = {nullptr, &ImageA, &ImageB};
    const int Holds[] = {Case.Region0, Case.Region1};
    for (UINT32 Region = 0; Region < 2; Region++) {
      if (Holds[Region] != Erased) {
        PutImage(Flash, Region, *Images[Holds[Region]], 0x10000U + Region, 5 + Region);
      }
    }
    Case.Change(Flash);
    PdFlashScratch Scratch{};
    PdFlashBootState State{};
    ASSERT_TRUE(ReadPdFlashBootState(Flash.Device(), Scratch, &State)) << Case.Name;
    EXPECT_EQ(State.RunningRegion, Case.Boots) << Case.Name;
    const PD_FLASH_RUNNING_IMAGE Running = PdFlashRunningImage(State);
    EXPECT_EQ(Running.BootFlags, Case.Flags) << Case.Name;
    EXPECT_EQ(Running.Region, Case.Boots) << Case.Name;
    if (Case.Boots == PD_FLASH_NO_REGION) {
      EXPECT_EQ(Running.Version, PD_FLASH_VERSION_UNKNOWN) << Case.Name;
      EXPECT_EQ(Running.ImageSize, 0U) << Case.Name;
      EXPECT_EQ(Running.ImageCrc32, 0U) << Case.Name;
    } else {
      const std::vector<UINT8> Bytes = RunningBytes(Flash);
      EXPECT_EQ(Running.ImageSize, Bytes.size()) << Case.Name;
      EXPECT_EQ(Running.ImageCrc32,
                PdFlashCrc32Update(PD_FLASH_CRC32_START, Bytes.data(), Bytes.size()))
          << Case.Name;
    }
  }
}

TEST(PdFlashBootRule, ReportsTheRunningHeadersVersionAndSequence) {
  MemoryFlash Flash;
  PutImage(Flash, 0, ImageA, 0x00010003U, 41);
  PutImage(Flash, 1, ImageB, 0x00010005U, 42);
  PdFlashScratch Scratch{};
  PdFlashBootState State{};
  ASSERT_TRUE(ReadPdFlashBootState(Flash.Device(), Scratch, &State));
  PD_FLASH_RUNNING_IMAGE Running = PdFlashRunningImage(State);
  EXPECT_EQ(Running.Version, 0x00010003U);
  EXPECT_EQ(Running.Sequence, 41U);
  EXPECT_EQ(Running.ImageCrc32, PdFlashCrc32Update(0, ImageA.data(), ImageA.size()));

  std::memset(Flash.Block(0), PD_FLASH_ERASED_BYTE, PD_FLASH_BLOCK_SIZE);
  ASSERT_TRUE(ReadPdFlashBootState(Flash.Device(), Scratch, &State));
  Running = PdFlashRunningImage(State);
  EXPECT_EQ(Running.Version, 0x00010005U);
  EXPECT_EQ(Running.Sequence, 42U);
  EXPECT_EQ(Running.ImageCrc32, PdFlashCrc32Update(0, ImageB.data(), ImageB.size()));
}

TEST(PdFlashBootRule, AFlashThatCannotBeReadIsNoBlankFlash) {
  MemoryFlash Flash;
  PutImage(Flash, 0, ImageA, 1, 1);
  Flash.FailReads = true;
  PdFlashScratch Scratch{};
  PdFlashBootState State{};
  EXPECT_FALSE(ReadPdFlashBootState(Flash.Device(), Scratch, &State));
}

TEST(PdFlashIdentification, NamesThisLayoutOnly) {
  std::vector<UINT8> Block(PD_FLASH_BLOCK_SIZE);
  BuildPdFlashIdentification(Block.data());
  EXPECT_TRUE(PdFlashIdentificationValid(Block.data()));
  EXPECT_EQ(Block.back(), PD_FLASH_ERASED_BYTE);
  // Each member matters: a flash of another block count, or a block of another device.
  for (size_t Offset = 0; Offset < sizeof(PD_FLASH_IDENTIFICATION); Offset++) {
    std::vector<UINT8> Changed = Block;
    Changed[Offset] ^= 0x01;
    EXPECT_FALSE(PdFlashIdentificationValid(Changed.data())) << "byte " << Offset;
  }
  std::vector<UINT8> Blank(PD_FLASH_BLOCK_SIZE, PD_FLASH_ERASED_BYTE);
  EXPECT_FALSE(PdFlashIdentificationValid(Blank.data()));
}

} // namespace
