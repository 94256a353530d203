// The search for each PD controller's flash disk among the platform's disks, and the flash code's
// view of the disk it finds.
#include "pd/controller_i2c_device.h"
#include "pd_controller_flash/boot_rule.h"
#include "tools/pd_controller_bus/flash_block_device.h"
#include "tools/pd_controller_bus/flash_controller_number.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr UINT32 SECTOR_BYTES = 512;

// A disk in memory behind EFI_BLOCK_IO_PROTOCOL; the protocol comes first, so that its pointer is
// the disk's.
struct MemoryDisk {
  EFI_BLOCK_IO_PROTOCOL Protocol;
  EFI_BLOCK_IO_MEDIA Media;
  std::vector<UINT8> Bytes;
  UINT32 Flushes;
};

EFI_STATUS EFIAPI ReadDisk(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                           UINTN BufferSize, VOID *Buffer) {
  auto &Disk = *reinterpret_cast<MemoryDisk *>(This);
  if (MediaId != Disk.Media.MediaId || (Lba * SECTOR_BYTES + BufferSize) > Disk.Bytes.size()) {
    return EFI_DEVICE_ERROR;
  }
  std::memcpy(Buffer, Disk.Bytes.data() + Lba * SECTOR_BYTES, BufferSize);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WriteDisk(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                            UINTN BufferSize, VOID *Buffer) {
  auto &Disk = *reinterpret_cast<MemoryDisk *>(This);
  if (MediaId != Disk.Media.MediaId || (Lba * SECTOR_BYTES + BufferSize) > Disk.Bytes.size()) {
    return EFI_DEVICE_ERROR;
  }
  std::memcpy(Disk.Bytes.data() + Lba * SECTOR_BYTES, Buffer, BufferSize);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlushDisk(EFI_BLOCK_IO_PROTOCOL *This) {
  reinterpret_cast<MemoryDisk *>(This)->Flushes++;
  return EFI_SUCCESS;
}

// What a disk is, for a case.
enum class Kind {
  Flash0,
  Flash1,
  FlashWithoutNumber,
  FlashNumberDamaged,
  Partition1,
  Small1,
  Boot
};

std::deque<MemoryDisk> Disks; // a deque: the protocols' addresses stay put

void AddDisk(Kind What) {
  MemoryDisk &Disk = Disks.emplace_back();
  const bool Small = What == Kind::Small1;
  const UINT32 Size = What == Kind::Boot ? 1024 * 1024
                      : Small            ? PD_FLASH_DEVICE_SIZE - PD_FLASH_BLOCK_SIZE
                                         : PD_FLASH_DEVICE_SIZE;
  Disk.Bytes.assign(Size, PD_FLASH_ERASED_BYTE);
  Disk.Media.MediaId = 7;
  Disk.Media.MediaPresent = 1;
  Disk.Media.LogicalPartition = What == Kind::Partition1;
  Disk.Media.BlockSize = SECTOR_BYTES;
  Disk.Media.LastBlock = Size / SECTOR_BYTES - 1;
  Disk.Protocol.Media = &Disk.Media;
  Disk.Protocol.ReadBlocks = ReadDisk;
  Disk.Protocol.WriteBlocks = WriteDisk;
  Disk.Protocol.FlushBlocks = FlushDisk;
  if (What == Kind::Boot) {
    return;
  }
  UINT8 *Identification = Disk.Bytes.data() + Size - PD_FLASH_BLOCK_SIZE;
  BuildPdFlashIdentification(Identification);
  if (What != Kind::FlashWithoutNumber) {
    WritePdFlashControllerRecord(Identification, What == Kind::Flash0 ? 0 : 1);
  }
  if (What == Kind::FlashNumberDamaged) {
    Identification[PD_FLASH_CONTROLLER_RECORD_OFFSET +
                   __builtin_offsetof(PD_FLASH_CONTROLLER_RECORD, Controller)] ^= 1;
  }
}

UINTN HandlesFreed;

EFI_STATUS EFIAPI LocateDisks(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID *Protocol, VOID *,
                              UINTN *Count, EFI_HANDLE **Buffer) {
  if (std::memcmp(Protocol, &EFI_BLOCK_IO_PROTOCOL_GUID, sizeof(EFI_GUID)) != 0 || Disks.empty()) {
    return EFI_NOT_FOUND;
  }
  *Count = Disks.size();
  *Buffer = new EFI_HANDLE[Disks.size()];
  for (size_t Index = 0; Index < Disks.size(); Index++) {
    (*Buffer)[Index] = &Disks[Index];
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  if (std::memcmp(Protocol, &EFI_BLOCK_IO_PROTOCOL_GUID, sizeof(EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  *Interface = &static_cast<MemoryDisk *>(Handle)->Protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreeHandles(VOID *Buffer) {
  delete[] static_cast<EFI_HANDLE *>(Buffer);
  HandlesFreed++;
  return EFI_SUCCESS;
}

EFI_BOOT_SERVICES DiskBootServices() {
  EFI_BOOT_SERVICES BootServices{};
  BootServices.LocateHandleBuffer = LocateDisks;
  BootServices.HandleProtocol = DiskProtocol;
  BootServices.FreePool = FreeHandles;
  return BootServices;
}

constexpr int NONE = -1;

TEST(ControllerFlashDiskSearch, FindsEachControllerByTheNumberInItsIdentificationBlock) {
  struct Outcome {
    PdFlashSearch Search;
    int Disk; // the disk found, by its place among the case's disks
  };
  struct {
    const char *Name;
    std::vector<Kind> Disks;
    Outcome Controller[PD_CONTROLLER_COUNT];
  } const Cases[] = {
      {"both, controller 1's disk first, a boot disk between",
       {Kind::Flash1, Kind::Boot, Kind::Flash0},
       {{PdFlashSearch::Found, 2}, {PdFlashSearch::Found, 0}}},
      {"controller 0 alone",
       {Kind::Boot, Kind::Flash0},
       {{PdFlashSearch::Found, 1}, {PdFlashSearch::NoneMatches, NONE}}},
      {"a flash made before the controllers were numbered names neither",
       {Kind::FlashWithoutNumber, Kind::Flash1},
       {{PdFlashSearch::NoneMatches, NONE}, {PdFlashSearch::Found, 1}}},
      {"a damaged number names neither",
       {Kind::FlashNumberDamaged, Kind::Flash0},
       {{PdFlashSearch::Found, 1}, {PdFlashSearch::NoneMatches, NONE}}},
      {"a partition and a disk of another size are no flash",
       {Kind::Partition1, Kind::Small1, Kind::Flash0},
       {{PdFlashSearch::Found, 2}, {PdFlashSearch::NoneMatches, NONE}}},
      {"two disks name controller 0",
       {Kind::Flash0, Kind::Flash1, Kind::Flash0},
       {{PdFlashSearch::SeveralMatch, NONE}, {PdFlashSearch::Found, 1}}},
      {"no disks", {}, {{PdFlashSearch::NoDisks, NONE}, {PdFlashSearch::NoDisks, NONE}}},
  };
  EFI_BOOT_SERVICES BootServices = DiskBootServices();
  for (const auto &Case : Cases) {
    Disks.clear();
    for (const Kind What : Case.Disks) {
      AddDisk(What);
    }
    for (UINT32 Controller = 0; Controller < PD_CONTROLLER_COUNT; Controller++) {
      HandlesFreed = 0;
      PdFlashScratch Scratch{};
      PdFlashBlockDevice Found{};
      const PdFlashSearchResult Result =
          FindControllerFlashDisk(&BootServices, Controller, Scratch, &Found);
      const Outcome &Expected = Case.Controller[Controller];
      EXPECT_EQ(Result.Outcome, Expected.Search) << Case.Name << ", controller " << Controller;
      EXPECT_EQ(Result.DisksSeen, Case.Disks.size()) << Case.Name;
      EXPECT_EQ(HandlesFreed, Case.Disks.empty() ? 0U : 1U) << Case.Name;
      if (Expected.Disk != NONE) {
        EXPECT_EQ(Found.BlockIo, &Disks[Expected.Disk].Protocol)
            << Case.Name << ", controller " << Controller;
        EXPECT_EQ(Found.SectorsPerBlock, PD_FLASH_BLOCK_SIZE / SECTOR_BYTES);
      }
    }
  }
}

TEST(ControllerFlashDiskSearch, TheFlashCodeReadsAndWritesWholeBlocksOfTheDiskFound) {
  Disks.clear();
  AddDisk(Kind::Boot);
  AddDisk(Kind::Flash1);
  EFI_BOOT_SERVICES BootServices = DiskBootServices();
  PdFlashScratch Scratch{};
  PdFlashBlockDevice Found{};
  ASSERT_EQ(FindControllerFlashDisk(&BootServices, 1, Scratch, &Found).Outcome,
            PdFlashSearch::Found);
  const PdFlashDevice Flash = PdFlashDeviceOver(Found);
  MemoryDisk &Disk = Disks[1];
  const UINT32 FlushesBefore = Disk.Flushes;

  // A buffer that lies one byte past an aligned address: the disk still gets the block whole.
  std::vector<UINT8> Buffer(PD_FLASH_BLOCK_SIZE + 1);
  UINT8 *Block = Buffer.data() + 1;
  for (UINT32 Index = 0; Index < PD_FLASH_BLOCK_SIZE; Index++) {
    Block[Index] = static_cast<UINT8>(Index * 7 + 3);
  }
  ASSERT_TRUE(Flash.WriteBlock(Flash.Context, 5, Block));
  EXPECT_EQ(std::memcmp(Disk.Bytes.data() + 5 * PD_FLASH_BLOCK_SIZE, Block, PD_FLASH_BLOCK_SIZE),
            0);
  EXPECT_EQ(Disk.Bytes[6 * PD_FLASH_BLOCK_SIZE], PD_FLASH_ERASED_BYTE);
  EXPECT_EQ(Disk.Bytes[5 * PD_FLASH_BLOCK_SIZE - 1], PD_FLASH_ERASED_BYTE);
  EXPECT_EQ(Disk.Flushes, FlushesBefore + 1);

  std::vector<UINT8> Read(PD_FLASH_BLOCK_SIZE + 1, 0);
  ASSERT_TRUE(Flash.ReadBlock(Flash.Context, 5, Read.data() + 1));
  EXPECT_EQ(std::memcmp(Read.data() + 1, Block, PD_FLASH_BLOCK_SIZE), 0);
  // A block past the disk's end fails, as the disk refuses it.
  EXPECT_FALSE(Flash.ReadBlock(Flash.Context, PD_FLASH_BLOCK_COUNT, Read.data()));
}

} // namespace
