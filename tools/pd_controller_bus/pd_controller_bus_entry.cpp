// PdControllerBus.efi: test equipment, a boot-service driver that stands for the platform's I2C
// stack with its two PD controllers. It finds each controller's flash disk
// (flash_block_device.h), powers a model of the controller's host interface on it
// (tools/pd_controller_model) at the controller's I2C address, and publishes each as an
// EFI_I2C_IO_PROTOCOL device on a handle of its own, DeviceGuid PD_CONTROLLER_I2C_DEVICE_GUID and
// DeviceIndex the controller's number (pd/controller_i2c_device.h): what a real platform's I2C
// stack publishes for real controllers. A run loads it before the platform's flash service. The
// boot services' Stall passes the models' time (modelled_stall.h) until ExitBootServices.
#include "firmware_console/console.h"
#include "firmware_console/mode_text.h"
#include "pd/controller_i2c_device.h"
#include "tools/pd_controller_bus/flash_block_device.h"
#include "tools/pd_controller_bus/modelled_stall.h"
#include "tools/pd_controller_model/model_i2c_io.h"
#include "uefi/system_table.h"

namespace {

// The controllers' 7-bit I2C addresses on the bus, by controller number.
constexpr UINT8 CONTROLLER_ADDRESSES[PD_CONTROLLER_COUNT] = {0x20, 0x21};
// The bus runs at the host interface's fast-mode speed.
constexpr UINT32 BUS_HERTZ = 400000;

// Working memory of the disks' search: the identification block.
PdFlashScratch SearchScratch;
PdFlashBlockDevice Disks[PD_CONTROLLER_COUNT];
PdControllerModel Models[PD_CONTROLLER_COUNT];
PdModelI2cIo Devices[PD_CONTROLLER_COUNT];

// The model boots as the controller does at power-on; the bus waits for the boot's end (the
// controller's silence after reset, then its boot) before it reports what runs.
void ReportController(UINT32 Controller, PdControllerModel &Model) {
  const UINT64 Ready = Model.BootDoneAt > Model.SilentUntil ? Model.BootDoneAt : Model.SilentUntil;
  if (Ready > Model.Now) {
    PdModelWait(Model, Ready - Model.Now);
  }
  const UINT32 Region = PdBootFlagsRegion(Model.BootFlags);
  const PdModeText Mode = PdModeTextOf(Model.Mode);
  if (Region == PD_BOOT_NO_REGION) {
    Report(u"PD bus: controller %u at 0x%02X: MODE %a, VERSION 0x%08X, boot flags 0x%X, region "
           u"none\n",
           Controller, Model.Address, Mode.Text, Model.Version, Model.BootFlags);
  } else {
    Report(u"PD bus: controller %u at 0x%02X: MODE %a, VERSION 0x%08X, boot flags 0x%X, region "
           u"%u\n",
           Controller, Model.Address, Mode.Text, Model.Version, Model.BootFlags, Region);
  }
}

const CHAR16 *SearchOutcomeText(PdFlashSearch Outcome) {
  switch (Outcome) {
  case PdFlashSearch::NoDisks:
    return u"no disks";
  case PdFlashSearch::NoneMatches:
    return u"no flash disk names it";
  case PdFlashSearch::SeveralMatch:
    return u"several flash disks name it";
  case PdFlashSearch::Found:
    break;
  }
  return u"found";
}

// Finds controller Controller's disk, powers its model on and publishes its I2C device.
EFI_STATUS StartController(EFI_BOOT_SERVICES *BootServices, UINT32 Controller) {
  const PdFlashSearchResult Search =
      FindControllerFlashDisk(BootServices, Controller, SearchScratch, &Disks[Controller]);
  if (Search.Outcome != PdFlashSearch::Found) {
    Report(u"PD bus: controller %u: %s among %lu disks\n", Controller,
           SearchOutcomeText(Search.Outcome), Search.DisksSeen);
    return EFI_NOT_FOUND;
  }
  PdControllerModel &Model = Models[Controller];
  PdModelPowerOn(Model, PdFlashDeviceOver(Disks[Controller]), CONTROLLER_ADDRESSES[Controller],
                 PdModelTypicalTiming(BUS_HERTZ));
  ReportController(Controller, Model);
  PdModelI2cIoOver(Devices[Controller], Model, &PD_CONTROLLER_I2C_DEVICE_GUID, Controller);
  EFI_HANDLE Handle = nullptr;
  const EFI_STATUS Status = BootServices->InstallProtocolInterface(
      &Handle, &EFI_I2C_IO_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &Devices[Controller].Protocol);
  if (EfiIsError(Status)) {
    Report(u"PD bus: controller %u: InstallProtocolInterface %r\n", Controller, Status);
  }
  return Status;
}

VOID EFIAPI ExitBootServicesCalled(EFI_EVENT, VOID *) {
  RestoreStall();
}

} // namespace

extern "C" EFI_STATUS EFIAPI PdControllerBusEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  AttachConsole(SystemTable->ConOut);
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  EFI_EVENT ExitEvent = nullptr;
  EFI_STATUS Status = BootServices->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY,
                                                ExitBootServicesCalled, nullptr, &ExitEvent);
  if (EfiIsError(Status)) {
    Report(u"PD bus: events: %r\n", Status);
    return Status;
  }
  ReplaceStall(BootServices, Models, PD_CONTROLLER_COUNT);
  UINT32 Started = 0;
  for (UINT32 Controller = 0; Controller < PD_CONTROLLER_COUNT; Controller++) {
    if (!EfiIsError(StartController(BootServices, Controller))) {
      Started++;
    }
  }
  if (Started == 0) {
    RestoreStall();
    BootServices->CloseEvent(ExitEvent);
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}
