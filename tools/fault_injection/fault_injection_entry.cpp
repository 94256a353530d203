// PdFaultInjection.efi: test equipment, a boot-service driver that a test run loads before the
// platform's flash service when its setting (\pd\power-cut.txt, power_cut_setting.h) is on the
// boot volume. It numbers every point of the boot at which the power can fail or a PD controller's
// flash (controller 0's, or the one that the setting's controller line names) can misbehave (each
// write of that flash's disk, each variable write through the runtime services, the flash service's
// return before the next variable write), prints each as it passes, cuts the power at the chosen
// point and injects the chosen flash fault. At ExitBootServices it puts back every pointer it
// replaced: the operating system finds the firmware as it was.
#include "firmware_console/console.h"
#include "tools/demo_framework/boot_volume.h"
#include "tools/fault_injection/injection_state.h"
#include "tools/pd_controller_bus/flash_block_device.h"
#include "uefi/loaded_image.h"

namespace {

// Working memory of the flash disk's search: the identification block.
alignas(PD_FLASH_BLOCK_SIZE) PdFlashScratch SearchScratch;

enum class SettingFound : UINT8 { Absent, Understood, NotUnderstood };

// The setting on the boot volume of the image, or, loaded from memory (by the demo framework),
// on the volume of the image that loaded it.
SettingFound ReadSetting(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices,
                         PowerCutSetting *Setting) {
  BootVolume Volume{};
  if (EfiIsError(OpenBootVolume(ImageHandle, BootServices, &Volume))) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    if (EfiIsError(BootServices->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                (VOID **)&Loaded)) ||
        Loaded->ParentHandle == nullptr ||
        EfiIsError(OpenBootVolume(Loaded->ParentHandle, BootServices, &Volume))) {
      return SettingFound::Absent;
    }
  }
  LoadedFile File{};
  const EFI_STATUS Status = ReadWholeFile(Volume, POWER_CUT_SETTING_PATH, &File);
  Volume.Root->Close(Volume.Root);
  if (EfiIsError(Status)) {
    return SettingFound::Absent;
  }
  const bool Understood = ParsePowerCutSetting((const CHAR8 *)File.Data, File.Size, Setting);
  BootServices->FreePool(File.Data);
  return Understood ? SettingFound::Understood : SettingFound::NotUnderstood;
}

void ReportSetting(const PowerCutSetting &Setting) {
  if (Setting.Controller != 0) {
    Report(u"Fault injection: the flash of PD controller %u wrapped\n", Setting.Controller);
  }
  if (Setting.FaultAt != POWER_CUT_NOWHERE) {
    Report(u"Fault injection: every point numbered, the fault %a at point %u\n",
           FlashFaultName(Setting.Fault), Setting.FaultAt);
  } else if (Setting.CutAtBlock != POWER_CUT_NOWHERE) {
    Report(u"Fault injection: every point numbered, the power cut after region block %u\n",
           Setting.CutAtBlock);
  } else if (Setting.CutAt != POWER_CUT_NOWHERE) {
    Report(u"Fault injection: every point numbered, the power cut at point %u\n", Setting.CutAt);
  } else {
    Report(u"Fault injection: every point numbered, no cut\n");
  }
}

VOID EFIAPI ExitBootServicesCalled(EFI_EVENT, VOID *) {
  RestoreAtExitBootServices();
}

} // namespace

EFI_STATUS RestoreAtExitBootServices() {
  InjectionState &State = Injection();
  if (!State.Active) {
    return EFI_SUCCESS;
  }
  State.Active = false;
  const RestoreOutcome Outcome = RestorePatchedPointers(&State.Patches);
  SealRuntimeServices();
  Report(u"Fault injection: ExitBootServices: %u pointers restored, %u left to the "
         u"drivers that replaced them since\n",
         Outcome.Restored, Outcome.LeftAlone);
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI PdFaultInjectionEntry(EFI_HANDLE ImageHandle,
                                                   EFI_SYSTEM_TABLE *SystemTable) {
  AttachConsole(SystemTable->ConOut);
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  PowerCutSetting Setting{};
  switch (ReadSetting(ImageHandle, BootServices, &Setting)) {
  case SettingFound::Absent:
    Report(u"Fault injection: no %s: nothing numbered\n", POWER_CUT_SETTING_PATH);
    return EFI_NOT_FOUND;
  case SettingFound::NotUnderstood:
    Report(u"Fault injection: %s is not understood: nothing numbered\n", POWER_CUT_SETTING_PATH);
    return EFI_INVALID_PARAMETER;
  case SettingFound::Understood:
    break;
  }
  PdFlashBlockDevice Flash{};
  const PdFlashSearchResult Search =
      FindControllerFlashDisk(BootServices, Setting.Controller, SearchScratch, &Flash);
  if (Search.Outcome != PdFlashSearch::Found) {
    Report(u"Fault injection: no single flash of PD controller %u among %lu disks\n",
           Setting.Controller, Search.DisksSeen);
    return EFI_NOT_FOUND;
  }
  InjectionState &State = Injection();
  State.Controller = Setting.Controller;
  State.SystemTable = SystemTable;
  State.FirmwareStall = BootServices->Stall;
  State.HandedOff = false;
  StartFaultPlan(&State.Plan, Setting);
  EFI_EVENT ExitEvent = nullptr;
  EFI_STATUS Status = BootServices->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY,
                                                ExitBootServicesCalled, nullptr, &ExitEvent);
  if (!EfiIsError(Status)) {
    Status = WatchFlashService();
  }
  if (EfiIsError(Status)) {
    Report(u"Fault injection: events: %r\n", Status);
    if (ExitEvent != nullptr) {
      BootServices->CloseEvent(ExitEvent);
    }
    return Status;
  }
  State.Active = true;
  if (!WrapFlashDisk(Flash.BlockIo, Flash.SectorsPerBlock) || !WrapVariableWrites()) {
    RestoreAtExitBootServices();
    return EFI_OUT_OF_RESOURCES;
  }
  ReportSetting(Setting);
  return EFI_SUCCESS;
}
