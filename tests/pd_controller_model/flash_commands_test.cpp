// The flash commands over the controller's NOR flash: a whole update in the documented flow, NOR
// programming without an erase, the identification block that no command touches, and a power
// cut while a sector is open.

#include "controller_on_bus.h"

namespace {

constexpr UINT32 OLD_VERSION = 1;
constexpr UINT32 NEW_VERSION = 2;
constexpr UINT8 REGION_SECTORS = PD_FLASH_REGION_SIZE / PD_FLASH_SECTOR_BYTES;
constexpr UINT32 CHUNK = PD_FLASH_WRITE_INPUT_BYTES;
constexpr UINT32 CHUNKS_PER_SECTOR = PD_FLASH_SECTOR_BYTES / CHUNK;
constexpr UINT32 IDENTIFICATION_ADDRESS = PD_FLASH_IDENTIFICATION_BLOCK * PD_FLASH_BLOCK_SIZE;
const UINT32 FOUND_ON_EVERY_BOOT = PD_BOOT_SPI_FLASH_PRESENT | PD_BOOT_REGION0_ATTEMPTED;

UINT32 HeaderAddress(UINT32 Region) {
  return PdFlashHeaderBlock(Region) * PD_FLASH_BLOCK_SIZE;
}

std::vector<UINT8> HeaderBlock(UINT32 Region, const std::vector<UINT8> &Image, UINT32 Version,
                               UINT32 Sequence) {
  std::vector<UINT8> Block(PD_FLASH_BLOCK_SIZE);
  BuildPdFlashHeaderBlock(Region, Image.data(), static_cast<UINT32>(Image.size()), Version,
                          Sequence, Block.data());
  return Block;
}

std::vector<UINT8> EraseInput(UINT32 Address, UINT8 Sectors) {
  std::vector<UINT8> Input = WordBytes(Address);
  Input.push_back(Sectors);
  return Input;
}

bool BlockErased(MemoryFlash &Flash, UINT32 Block) {
  const UINT8 *Bytes = Flash.Block(Block);
  return std::vector<UINT8>(Bytes, Bytes + PD_FLASH_BLOCK_SIZE) ==
         std::vector<UINT8>(PD_FLASH_BLOCK_SIZE, PD_FLASH_ERASED_BYTE);
}

enum class Start { Region0Runs, Region1Runs, Blank };
struct Update {
  const char *Name;
  Start From;
  UINT32 ModeBefore;
  UINT32 Target;
  UINT32 FlagsAfter;
};

TEST(FlashUpdateByRawCommands, TheDocumentedFlowBootsTheNewRegionAndCountsTheFlashTime) {
  const Update Cases[] = {
      {"region 0 runs", Start::Region0Runs, PD_MODE_APP, 1,
       FOUND_ON_EVERY_BOOT | PD_BOOT_REGION0_INVALID | PD_BOOT_REGION1_ATTEMPTED},
      {"region 1 runs", Start::Region1Runs, PD_MODE_APP, 0, FOUND_ON_EVERY_BOOT},
      {"a blank flash", Start::Blank, PD_MODE_BOOT, 0, FOUND_ON_EVERY_BOOT},
  };
  const std::vector<UINT8> OldImage = TestImage(1);
  const std::vector<UINT8> NewImage = TestImage(2);
  for (const Update &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ControllerOnBus Bus;
    PutIdentification(Bus.Flash);
    if (Case.From != Start::Blank) {
      PutImage(Bus.Flash, Case.From == Start::Region0Runs ? 0 : 1, OldImage, OLD_VERSION, 1);
    }
    Bus.PowerOnAndBoot();
    ASSERT_EQ(Bus.ReadWord(PD_REG_MODE), Case.ModeBefore);
    const UINT32 Running = PdBootFlagsRegion(Bus.BootFlags());
    const UINT32 Target = Running == 0 ? 1 : 0;
    ASSERT_EQ(Target, Case.Target);
    const UINT64 FlashBefore = Bus.Model.FlashNanoseconds;

    ASSERT_EQ(Bus.RunCommand(PD_CMD_FLASH_REGION, {static_cast<UINT8>(Target)}), PD_CMD1_IDLE);
    const UINT32 RegionAddress = Bus.Data1Word();
    ASSERT_EQ(RegionAddress, PdFlashRegionPointer(Target));
    ASSERT_EQ(Bus.Erase(HeaderAddress(Target), 1), PD_RESULT_SUCCESS);
    ASSERT_EQ(Bus.Erase(RegionAddress, REGION_SECTORS), PD_RESULT_SUCCESS);
    ASSERT_EQ(Bus.WriteChunks(RegionAddress, NewImage.data(), NewImage.size()), PD_RESULT_SUCCESS);
    const std::vector<UINT8> Header = HeaderBlock(Target, NewImage, NEW_VERSION, 2);
    ASSERT_EQ(Bus.WriteChunks(HeaderAddress(Target), Header.data(), CHUNK), PD_RESULT_SUCCESS);
    ASSERT_EQ(Bus.Verify(HeaderAddress(Target)), PD_RESULT_SUCCESS);
    if (Target == 1) {
      ASSERT_EQ(Bus.Erase(HeaderAddress(0), 1), PD_RESULT_SUCCESS);
    }
    Bus.ResetAndBoot();

    EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_APP);
    EXPECT_EQ(Bus.ReadWord(PD_REG_VERSION), NEW_VERSION);
    EXPECT_EQ(Bus.BootFlags(), Case.FlagsAfter);
    EXPECT_EQ(RunningBytes(Bus.Flash), NewImage);
    // Erases, 64-byte programs, FLvy's read of the header and the image, and the boot's reads
    // (the header records it tries and the image it starts).
    const UINT64 Sectors = 1 + REGION_SECTORS + (Target == 1 ? 1 : 0);
    const UINT64 Chunks = PD_FLASH_REGION_SIZE / CHUNK + 1;
    const UINT64 HeaderRecord = sizeof(PD_FLASH_REGION_HEADER);
    const UINT64 BytesRead =
        (HeaderRecord + NewImage.size()) + (HeaderRecord * (Target + 1) + NewImage.size());
    EXPECT_EQ(Bus.Model.FlashNanoseconds - FlashBefore,
              Sectors * Bus.Timing.SectorEraseNanoseconds +
                  Chunks * Bus.Timing.PageProgramNanoseconds * CHUNK / 256 +
                  BytesRead * Bus.Timing.ReadNanosecondsPerKibibyte / 1024);
  }
}

TEST(NorProgramming, BytesWrittenOverAnUnerasedRegionHoldOldAndNewAndVerifyFails) {
  ControllerOnBus Bus;
  const std::vector<UINT8> Running = TestImage(1);
  const std::vector<UINT8> Stale = TestImage(3);
  const std::vector<UINT8> NewImage = TestImage(2);
  PutImage(Bus.Flash, 0, Running, OLD_VERSION, 2);
  PutImage(Bus.Flash, 1, Stale, OLD_VERSION, 1);
  Bus.PowerOnAndBoot();

  ASSERT_EQ(Bus.Erase(HeaderAddress(1), 1), PD_RESULT_SUCCESS); // the header, not the region
  ASSERT_EQ(Bus.WriteChunks(PdFlashRegionPointer(1), NewImage.data(), NewImage.size()),
            PD_RESULT_SUCCESS);
  const std::vector<UINT8> Header = HeaderBlock(1, NewImage, NEW_VERSION, 3);
  ASSERT_EQ(Bus.WriteChunks(HeaderAddress(1), Header.data(), CHUNK), PD_RESULT_SUCCESS);
  EXPECT_EQ(Bus.Verify(HeaderAddress(1)), PD_RESULT_VERIFY_FAILED);

  std::vector<UINT8> Anded(PD_FLASH_READ_OUTPUT_BYTES);
  for (size_t Index = 0; Index < Anded.size(); Index++) {
    Anded[Index] = Stale[Index] & NewImage[Index];
  }
  ASSERT_NE(Anded, std::vector<UINT8>(NewImage.begin(), NewImage.begin() + Anded.size()));
  EXPECT_EQ(Bus.ReadFlash(PdFlashRegionPointer(1)), Anded);
}

struct Refusal {
  const char *Name;
  UINT32 AddressFirst; // FLad to this address and ChunksFirst FLwd before the command
  UINT32 ChunksFirst;
  UINT32 Command;
  std::vector<UINT8> Input;
};

TEST(FlashCommandInput, OutsideTheWritableFlashIsRejectedAndTheIdentificationBlockStays) {
  const UINT32 None = PD_FLASH_REGION_UNKNOWN;
  const std::vector<UINT8> Zeros(CHUNK, 0);
  const Refusal Cases[] = {
      {"FLem of the identification block", None, 0, PD_CMD_FLASH_ERASE,
       EraseInput(IDENTIFICATION_ADDRESS, 1)},
      {"FLem that runs into it", None, 0, PD_CMD_FLASH_ERASE,
       EraseInput(IDENTIFICATION_ADDRESS - PD_FLASH_SECTOR_BYTES, 2)},
      {"FLem of no sector", None, 0, PD_CMD_FLASH_ERASE, EraseInput(PdFlashRegionPointer(0), 0)},
      {"FLem off a sector's start", None, 0, PD_CMD_FLASH_ERASE,
       EraseInput(PdFlashRegionPointer(0) + 0x800, 1)},
      {"FLad in the identification block", None, 0, PD_CMD_FLASH_ADDRESS,
       WordBytes(IDENTIFICATION_ADDRESS)},
      {"FLad off a chunk's start", None, 0, PD_CMD_FLASH_ADDRESS,
       WordBytes(PdFlashRegionPointer(0) + 16)},
      {"FLwd with no address", None, 0, PD_CMD_FLASH_WRITE, Zeros},
      {"FLwd on from the last chunk before the identification block",
       IDENTIFICATION_ADDRESS - CHUNK, 1, PD_CMD_FLASH_WRITE, Zeros},
      {"FLvy of an address that holds no header", None, 0, PD_CMD_FLASH_VERIFY,
       WordBytes(PdFlashRegionPointer(0))},
  };
  for (const Refusal &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ControllerOnBus Bus;
    PutIdentification(Bus.Flash);
    const UINT8 *Identification = Bus.Flash.Block(PD_FLASH_IDENTIFICATION_BLOCK);
    const std::vector<UINT8> Made(Identification, Identification + PD_FLASH_BLOCK_SIZE);
    Bus.PowerOnAndBoot();
    if (Case.AddressFirst != None) {
      ASSERT_EQ(Bus.SetAddress(Case.AddressFirst), PD_RESULT_SUCCESS);
    }
    for (UINT32 Chunk = 0; Chunk < Case.ChunksFirst; Chunk++) {
      ASSERT_EQ(Bus.WriteChunk(Zeros.data()), PD_RESULT_SUCCESS);
    }
    EXPECT_EQ(Bus.RunFlashCommand(Case.Command, Case.Input), PD_RESULT_REJECTED);
    Bus.ResetAndBoot();
    EXPECT_EQ(std::vector<UINT8>(Identification, Identification + PD_FLASH_BLOCK_SIZE), Made);
  }
}

struct Cut {
  const char *Name;
  bool RegionWrittenFirst; // the whole new image is in region 0 before the chunks
  UINT32 Address;          // FLad, then Chunks FLwd of the bytes that belong there, then the cut
  UINT32 Chunks;
};

// Region 1 runs; the new image goes to region 0, whose header makes it run once written.
TEST(PowerCutWhileASectorIsOpen, TheSectorReadsErasedAndTheOldRegionBoots) {
  const Cut Cases[] = {
      {"after the new header's first chunk", true, HeaderAddress(0), 1},
      {"after ten chunks of the region's first sector", false, PdFlashRegionPointer(0), 10},
      {"one sector and all but the last chunk of the next", false, PdFlashRegionPointer(0),
       CHUNKS_PER_SECTOR + CHUNKS_PER_SECTOR - 1},
  };
  const std::vector<UINT8> OldImage = TestImage(1);
  const std::vector<UINT8> NewImage = TestImage(2);
  const std::vector<UINT8> Header = HeaderBlock(0, NewImage, NEW_VERSION, 2);
  for (const Cut &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ControllerOnBus Bus;
    PutImage(Bus.Flash, 1, OldImage, OLD_VERSION, 1);
    Bus.PowerOnAndBoot();
    ASSERT_EQ(Bus.Erase(HeaderAddress(0), 1), PD_RESULT_SUCCESS);
    ASSERT_EQ(Bus.Erase(PdFlashRegionPointer(0), REGION_SECTORS), PD_RESULT_SUCCESS);
    if (Case.RegionWrittenFirst) {
      ASSERT_EQ(Bus.WriteChunks(PdFlashRegionPointer(0), NewImage.data(), NewImage.size()),
                PD_RESULT_SUCCESS);
    }
    const UINT8 *Source = Case.Address == HeaderAddress(0)
                              ? Header.data()
                              : NewImage.data() + (Case.Address - PdFlashRegionPointer(0));
    ASSERT_EQ(Bus.WriteChunks(Case.Address, Source, size_t{Case.Chunks} * CHUNK),
              PD_RESULT_SUCCESS);
    PdModelPowerCut(Bus.Model);
    Bus.PowerOnAndBoot();

    const UINT32 FirstBlock = Case.Address / PD_FLASH_BLOCK_SIZE;
    const UINT32 FullSectors = Case.Chunks / CHUNKS_PER_SECTOR;
    for (UINT32 Sector = 0; Sector < FullSectors; Sector++) {
      const UINT8 *Expected = Source + size_t{Sector} * PD_FLASH_SECTOR_BYTES;
      const UINT8 *Block = Bus.Flash.Block(FirstBlock + Sector);
      EXPECT_EQ(std::vector<UINT8>(Block, Block + PD_FLASH_BLOCK_SIZE),
                std::vector<UINT8>(Expected, Expected + PD_FLASH_SECTOR_BYTES))
          << "a full sector reached the flash";
    }
    EXPECT_TRUE(BlockErased(Bus.Flash, FirstBlock + FullSectors));
    EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_APP);
    EXPECT_EQ(Bus.ReadWord(PD_REG_VERSION), OLD_VERSION);
    EXPECT_EQ(PdBootFlagsRegion(Bus.BootFlags()), 1U);
  }
}

} // namespace
