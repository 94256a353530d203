// Writes every flash state that the fault table of an update produces, as inputs of the PD flash
// fuzz target: the update of a 128 KiB image by the platform's flash service over I2C, to a model
// of the controller (tools/pd_controller_model) over the flash, from each starting state of the
// host's fault table (the old image in region 0, in region 1, in both, beside a damaged region, a
// blank flash), with a power cut or a flash fault at each point of the table (tools/
// fault_injection/update_fault_table.h) and at the first read after each, decided by the fault
// injection's own plan (tools/fault_injection/fault_plan.h). Each distinct flash is written once,
// named by its CRC-32:
//   pd_flash_fault_states <folder>
// The build writes them into <build>/fuzz/corpus/pd_flash/, beside the committed seeds.
#include "fuzz/pd_flash_input.h"
#include "pd/controller_i2c_device.h"
#include "pd_controller_flash/flash_crc32.h"
#include "pd_controller_flash/region_programming.h"
#include "pd_flash_service/controller_update.h"
#include "tools/fault_injection/fault_plan.h"
#include "tools/pd_controller_model/model_i2c_io.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<UINT8> Image(UINT8 Seed) {
  std::vector<UINT8> Bytes(PD_FLASH_REGION_SIZE);
  for (size_t Index = 0; Index < Bytes.size(); Index++) {
    Bytes[Index] = static_cast<UINT8>(Index * 7 + Index / 4096 + Seed * 13 + 1);
  }
  return Bytes;
}

// A flash in memory whose writes and reads the plan decides; every write (a run of erased blocks
// in one) is a point, and after a cut nothing more reaches the bytes.
struct PlannedFlash {
  std::vector<UINT8> Bytes;
  FaultPlan Plan{};
  bool PowerGone = false;

  PdFlashDevice Device() { return {this, Read, WriteOne, EraseRun}; }

  static bool Read(VOID *Context, UINT32 Block, VOID *Buffer) {
    auto &Flash = *static_cast<PlannedFlash *>(Context);
    if (Block >= PD_FLASH_BLOCK_COUNT) {
      return false;
    }
    std::memcpy(Buffer, Flash.Bytes.data() + size_t{Block} * PD_FLASH_BLOCK_SIZE,
                PD_FLASH_BLOCK_SIZE);
    switch (PlanFlashRead(&Flash.Plan)) {
    case FlashReadAction::Fail:
      return false;
    case FlashReadAction::Corrupt:
      static_cast<UINT8 *>(Buffer)[0] ^= 1;
      return true;
    case FlashReadAction::Pass:
      break;
    }
    return true;
  }

  static bool WriteOne(VOID *Context, UINT32 Block, const VOID *Buffer) {
    return static_cast<PlannedFlash *>(Context)->Write(Block, 1,
                                                       static_cast<const UINT8 *>(Buffer));
  }
  static bool EraseRun(VOID *Context, UINT32 First, UINT32 Count) {
    return static_cast<PlannedFlash *>(Context)->Write(First, Count, nullptr);
  }

  // Count blocks from First: Source's bytes, or erased without one.
  bool Write(UINT32 First, UINT32 Count, const UINT8 *Source) {
    if (Count == 0 || First >= PD_FLASH_BLOCK_COUNT || Count > PD_FLASH_BLOCK_COUNT - First) {
      return false;
    }
    const FlashWriteAction Action = PlanFlashWrite(&Plan);
    const size_t Size = BytesToWrite(Action, size_t{Count} * PD_FLASH_BLOCK_SIZE);
    UINT8 *Target = Bytes.data() + size_t{First} * PD_FLASH_BLOCK_SIZE;
    if (!PowerGone && Source != nullptr) {
      std::memcpy(Target, Source, Size);
    } else if (!PowerGone) {
      std::memset(Target, PD_FLASH_ERASED_BYTE, Size);
    }
    const bool FlushFails = PlanFlushFails(&Plan);
    // A region's block number, or 0 (a header, a run).
    const UINT32 RegionBlock = RegionBlockOf(FlashWritePoint(First, Source == nullptr, Count));
    if (PassPoint(&Plan, RegionBlock).CutsPower) {
      PowerGone = true;
    }
    return !Action.ReportsFailure && !FlushFails;
  }
};

// The controller of the update, over a planned flash; the host's waits pass its time.
PdControllerModel Controller;

EFI_STATUS EFIAPI PassTime(UINTN Microseconds) {
  PdModelWait(Controller, UINT64{Microseconds} * 1000);
  return EFI_SUCCESS;
}

// The flash service's update of the controller over Flash, from power-on.
void UpdateOver(PlannedFlash &Flash, const std::vector<UINT8> &Image) {
  Controller = PdControllerModel{};
  PdModelPowerOn(Controller, Flash.Device(), 0x20, PdModelTypicalTiming(400000));
  PdModelI2cIo Io{};
  PdModelI2cIoOver(Io, Controller, &PD_CONTROLLER_I2C_DEVICE_GUID, 0);
  PdHostInterface Host = PdHostInterfaceOver(&Io.Protocol, PassTime);
  PdFlashScratch Scratch;
  PdUpdateController(Host, Image.data(), (UINT32)Image.size(), 0x00010005, Scratch);
}

void Put(std::vector<UINT8> &Flash, UINT32 Region, const std::vector<UINT8> &Bytes, UINT32 Version,
         UINT32 Sequence) {
  std::memcpy(Flash.data() + PdFlashRegionPointer(Region), Bytes.data(), Bytes.size());
  BuildPdFlashHeaderBlock(Region, Bytes.data(), (UINT32)Bytes.size(), Version, Sequence,
                          Flash.data() + PdFlashHeaderBlock(Region) * PD_FLASH_BLOCK_SIZE);
}

std::vector<std::vector<UINT8>> StartingFlashes() {
  std::vector<UINT8> Blank(PD_FLASH_DEVICE_SIZE, PD_FLASH_ERASED_BYTE);
  BuildPdFlashIdentification(Blank.data() + PD_FLASH_IDENTIFICATION_BLOCK * PD_FLASH_BLOCK_SIZE);
  const std::vector<UINT8> Old = Image(1);
  std::vector<UINT8> InRegion0 = Blank, InRegion1 = Blank, InBoth = Blank, Damaged = Blank;
  Put(InRegion0, 0, Old, 0x00010001, 1);
  Put(InRegion1, 1, Old, 0x00010001, 1);
  Put(InBoth, 1, Old, 0x00010001, 1);
  Put(InBoth, 0, Image(3), 0x00010003, 2);
  Put(Damaged, 0, Image(3), 0x00010003, 2);
  Damaged[PdFlashRegionPointer(0)] ^= 0xFF;
  Put(Damaged, 1, Old, 0x00010001, 1);
  return {Blank, InRegion0, InRegion1, InBoth, Damaged};
}

} // namespace

int main(int Count, char **Arguments) {
  if (Count != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", Arguments[0]);
    return 2;
  }
  const std::string Folder = Arguments[1];
  const std::vector<UINT8> New = Image(2);
  std::set<UINT32> Written;
  unsigned Rows = 0;
  for (const std::vector<UINT8> &Start : StartingFlashes()) {
    // The table's points as an update into either region numbers them: 1 is the attempt's
    // variable, then each flash write; every fault at each (a superset of the table's rows).
    for (UINT32 Point = 1; Point <= UpdatePointCount(1); ++Point) {
      for (UINT32 Kind = 0; Kind < FLASH_FAULT_COUNT; ++Kind) {
        PlannedFlash Flash;
        Flash.Bytes = Start;
        const FlashFault Fault = (FlashFault)Kind;
        const PowerCutSetting Setting =
            Fault == FlashFault::PowerCut
                ? PowerCutSetting{Point, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE, Fault}
                : PowerCutSetting{POWER_CUT_NOWHERE, POWER_CUT_NOWHERE, Point, Fault};
        StartFaultPlan(&Flash.Plan, Setting);
        // Point 1: the attempt's variable, written before the flash is touched.
        if (PassPoint(&Flash.Plan, 0).CutsPower) {
          Flash.PowerGone = true;
        }
        UpdateOver(Flash, New);
        ++Rows;
        const UINT32 Crc =
            PdFlashCrc32Update(PD_FLASH_CRC32_START, Flash.Bytes.data(), Flash.Bytes.size());
        if (!Written.insert(Crc).second) {
          continue;
        }
        const std::vector<UINT8> Input = pd_flash_input::EncodePdFlashFuzzInput(Flash.Bytes);
        char Name[32];
        std::snprintf(Name, sizeof(Name), "/fault-state-%08x", Crc);
        std::FILE *File = std::fopen((Folder + Name).c_str(), "wb");
        if (File == nullptr || std::fwrite(Input.data(), 1, Input.size(), File) != Input.size() ||
            std::fclose(File) != 0) {
          std::perror((Folder + Name).c_str());
          return 1;
        }
      }
    }
  }
  std::printf("pd_flash_fault_states: %u rows, %zu distinct flashes in %s\n", Rows, Written.size(),
              Folder.c_str());
  return 0;
}
