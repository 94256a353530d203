// One PD controller's whole update of a 128 KiB image as the model of the controller counts its
// time (tools/pd_controller_model): the platform's flash service (pd_flash_service, its
// WriteImage with its real sequence of commands, polls, read-backs, verify, reset and the check
// of the new firmware) over two modelled controllers on one I2C bus, at 400 kHz and at 1 MHz.
// Each line shows the modelled time, its bus and flash parts, the physical limit (the image's
// bytes at 9 clocks a byte on the bus, the erase of its sectors and the program of its pages) and
// the ratio to it; the goal is at most 1.25. Controller 0 runs region 0 and is written into region
// 1 (the longer way: the low header is erased at the end), controller 1 runs region 1 and is
// written into region 0. Exits with 1 when an update fails.

#include "pd_controller_flash/region_programming.h"
#include "pd_flash_service/controllers_flash_service.h"
#include "tests/pd_controller_flash/memory_flash.h"
#include "tools/pd_controller_model/model_i2c_io.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr UINT32 BUS_RATES[] = {400000, 1000000};
constexpr UINT8 CONTROLLER_ADDRESSES[PD_CONTROLLER_COUNT] = {0x20, 0x21};
constexpr UINT32 OLD_VERSION = 0x00020001;
constexpr UINT32 NEW_VERSION = 0x00020005;
constexpr double GOAL = 1.25;
constexpr UINT64 CLOCKS_PER_BYTE = 9;
constexpr UINT64 PAGE_BYTES = 256;
constexpr double NANOSECONDS_PER_MILLISECOND = 1e6;

struct ModelledController {
  MemoryFlash Flash;
  PdControllerModel Model{};
  PdModelI2cIo Io{};
};

// The machine's controllers: the service's Stall lets time pass on all of them.
std::vector<std::unique_ptr<ModelledController>> Controllers;

EFI_STATUS EFIAPI StallMachine(UINTN Microseconds) {
  for (auto &Controller : Controllers) {
    PdModelWait(Controller->Model, UINT64{Microseconds} * 1000);
  }
  return EFI_SUCCESS;
}

// A whole region's image whose bytes depend on Seed.
std::vector<UINT8> ImageBytes(UINT8 Seed) {
  std::vector<UINT8> Image(PD_FLASH_REGION_SIZE);
  for (size_t Index = 0; Index < Image.size(); Index++) {
    Image[Index] = static_cast<UINT8>(Index * 31 + Index / PD_FLASH_BLOCK_SIZE + Seed * 7);
  }
  return Image;
}

// The flash of a controller in the field: its identification block, the old image in Region.
void MakeFlash(MemoryFlash &Flash, UINT32 Region, const std::vector<UINT8> &Image) {
  BuildPdFlashIdentification(Flash.Block(PD_FLASH_IDENTIFICATION_BLOCK));
  std::copy(Image.begin(), Image.end(), Flash.Block(PdFlashRegionFirstBlock(Region)));
  BuildPdFlashHeaderBlock(Region, Image.data(), static_cast<UINT32>(Image.size()), OLD_VERSION, 1,
                          Flash.Block(PdFlashHeaderBlock(Region)));
}

// The physical limit of writing Bytes: their bus time, the erase of their sectors and the program
// of their pages.
UINT64 LimitNanoseconds(const PdModelTiming &Timing, UINT64 Bytes) {
  const UINT64 Sectors = (Bytes + PD_FLASH_SECTOR_BYTES - 1) / PD_FLASH_SECTOR_BYTES;
  const UINT64 Pages = (Bytes + PAGE_BYTES - 1) / PAGE_BYTES;
  return PdModelBusNanoseconds(Timing, Bytes * CLOCKS_PER_BYTE) +
         Sectors * Timing.SectorEraseNanoseconds + Pages * Timing.PageProgramNanoseconds;
}

double Milliseconds(UINT64 Nanoseconds) {
  return static_cast<double>(Nanoseconds) / NANOSECONDS_PER_MILLISECOND;
}

// Updates controller Target through Service and prints its line. False when the update failed.
bool MeasureUpdate(PD_FLASH_PROTOCOL *Service, UINT32 Target, std::vector<UINT8> &Image) {
  PdControllerModel &Model = Controllers[Target]->Model;
  const UINT64 Start = Model.Now;
  const UINT64 BusStart = Model.BusNanoseconds;
  const UINT64 FlashStart = Model.FlashNanoseconds;
  const UINT32 TransfersStart = Model.Transfers;
  const UINT32 CommandsStart = Model.CommandsStarted;
  Service->SetNextImageVersion(Service, Target, NEW_VERSION);
  const BOOLEAN Written = Service->WriteImage(Target, Image.data(), Image.size());
  const UINT64 Total = Model.Now - Start;
  const UINT64 Bus = Model.BusNanoseconds - BusStart;
  const UINT64 Flash = Model.FlashNanoseconds - FlashStart;
  const UINT64 Limit = LimitNanoseconds(Model.Timing, Image.size());
  PD_FLASH_RUNNING_IMAGE Running{};
  const EFI_STATUS Read = Service->ReadRunningImage(Service, Target, &Running);
  const bool Runs = Written && !EfiIsError(Read) && Running.Version == NEW_VERSION;
  const double Ratio = static_cast<double>(Total) / static_cast<double>(Limit);
  std::printf("%7u Hz  controller %u -> region %u  %9.1f ms (bus %8.1f, flash %8.1f, other %7.1f)"
              "  limit %8.1f ms  ratio %.3f %s  %u transfers, %u commands%s\n",
              Model.Timing.BusHertz, Target, Running.Region, Milliseconds(Total), Milliseconds(Bus),
              Milliseconds(Flash), Milliseconds(Total) - Milliseconds(Bus) - Milliseconds(Flash),
              Milliseconds(Limit), Ratio, Ratio <= GOAL ? "(goal met)" : "(over the goal)",
              Model.Transfers - TransfersStart, Model.CommandsStarted - CommandsStart,
              Runs ? "" : "  UPDATE FAILED");
  return Runs;
}

} // namespace

int main() {
  std::printf("One PD controller's modelled update of a %u-byte image against the physical limit "
              "(goal: ratio <= %.2f)\n",
              PD_FLASH_REGION_SIZE, GOAL);
  std::vector<UINT8> OldImage = ImageBytes(1);
  std::vector<UINT8> NewImage = ImageBytes(2);
  bool AllRun = true;
  for (UINT32 BusHertz : BUS_RATES) {
    const PdModelTiming Timing = PdModelTypicalTiming(BusHertz);
    Controllers.clear();
    PdControllerDevices Devices{};
    for (UINT32 Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
      Controllers.push_back(std::make_unique<ModelledController>());
      ModelledController &Controller = *Controllers.back();
      MakeFlash(Controller.Flash, Target, OldImage);
      PdModelPowerOn(Controller.Model, Controller.Flash.Device(), CONTROLLER_ADDRESSES[Target],
                     Timing);
      PdModelI2cIoOver(Controller.Io, Controller.Model, &PD_CONTROLLER_I2C_DEVICE_GUID, Target);
      Devices.Io[Target] = &Controller.Io.Protocol;
      Devices.I2cDevices++;
    }
    // The machine starts: the controllers boot before the service runs.
    StallMachine(100000);
    PD_FLASH_PROTOCOL *Service = PdControllersFlashServiceOver(Devices, StallMachine);
    for (UINT32 Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
      AllRun = MeasureUpdate(Service, Target, NewImage) && AllRun;
    }
  }
  return AllRun ? 0 : 1;
}
