// The controller's power, its reset and its boot by TI's two-region rule, the time that passes,
// and the tag by which a test gives an application image its behaviour.

#include "tools/pd_controller_model/controller_parts.h"

#include "pd_controller_flash/boot_rule.h"

namespace {

// The tag (ours): this text, then the behaviour as a little-endian word, in an image's first bytes.
constexpr UINT8 TAG_TEXT[] = {'P', 'D', ' ', 'm', 'o', 'd', 'e', 'l', ' ', 't', 'a', 'g'};
constexpr UINT32 TAG_BYTES = sizeof(TAG_TEXT) + sizeof(UINT32);

// The boot flags of each region [flash].
struct RegionBootFlags {
  UINT32 Attempted;
  UINT32 Invalid;
  UINT32 FlashError;
  UINT32 CrcFail;
};
constexpr RegionBootFlags REGION_BOOT_FLAGS[PD_FLASH_REGION_COUNT] = {
    {PD_BOOT_REGION0_ATTEMPTED, PD_BOOT_REGION0_INVALID, PD_BOOT_REGION0_FLASH_ERROR,
     PD_BOOT_REGION0_CRC_FAIL},
    {PD_BOOT_REGION1_ATTEMPTED, PD_BOOT_REGION1_INVALID, PD_BOOT_REGION1_FLASH_ERROR,
     PD_BOOT_REGION1_CRC_FAIL},
};

// The booted image runs as its tag says: MODE and VERSION once the boot is done.
void StartApplication(PdControllerModel &Model, UINT32 Region,
                      const PD_FLASH_REGION_HEADER &Header) {
  UINT8 Tag[TAG_BYTES];
  const UINT32 TagBytes = Header.ImageSize < TAG_BYTES ? Header.ImageSize : TAG_BYTES;
  PdModelImageBehaviour Behaviour = PdModelImageBehaviour::Works;
  if (PdModelReadFlash(Model, PdFlashRegionPointer(Region) + Header.ApplicationOffset, Tag,
                       TagBytes)) {
    Behaviour = PdModelImageBehaviourOf(Tag, TagBytes);
  }
  switch (Behaviour) {
  case PdModelImageBehaviour::Works:
    Model.Mode = PD_MODE_APP;
    Model.Version = Header.Version;
    break;
  case PdModelImageBehaviour::NeverReachesApp:
    break;
  case PdModelImageBehaviour::ReportsWrongVersion:
    Model.Mode = PD_MODE_APP;
    Model.Version = Header.Version + 1;
    break;
  }
}

// The boot: region 0 is tried first, region 1 only when region 0 is not valid. The flags say what
// was tried and found; the time counts the header records and the images the boot reads, and the
// boot reads no more of the flash than that.
void Boot(PdControllerModel &Model) {
  Model.Mode = PD_MODE_BOOT;
  Model.Version = 0;
  UINT32 Flags = PD_BOOT_SPI_FLASH_PRESENT;
  UINT64 BytesRead = 0;
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; Region++) {
    PdFlashRegionState Found;
    if (!ReadPdFlashRegionState(Model.Flash, Model.Scratch, Region, &Found)) {
      // The flash failed to answer: neither region can be started (ours: both are marked).
      Flags = PD_BOOT_SPI_FLASH_PRESENT;
      for (const RegionBootFlags &Marked : REGION_BOOT_FLAGS) {
        Flags |= Marked.Attempted | Marked.Invalid | Marked.FlashError;
      }
      Model.Mode = PD_MODE_BOOT;
      Model.Version = 0;
      BytesRead += sizeof(PD_FLASH_REGION_HEADER);
      break;
    }
    Flags |= REGION_BOOT_FLAGS[Region].Attempted;
    BytesRead += sizeof(PD_FLASH_REGION_HEADER) + (Found.HeaderIntact ? Found.Header.ImageSize : 0);
    if (Found.ImageIntact) {
      StartApplication(Model, Region, Found.Header);
      break;
    }
    Flags |= REGION_BOOT_FLAGS[Region].Invalid;
    if (Found.HeaderIntact) {
      Flags |= REGION_BOOT_FLAGS[Region].CrcFail;
    }
  }
  Model.BootFlags = Flags;
  const UINT64 ReadTime = PdModelReadNanoseconds(Model.Timing, BytesRead);
  Model.FlashNanoseconds += ReadTime;
  Model.BootDoneAt = Model.Now + Model.Timing.BootNanoseconds + ReadTime;
}

} // namespace

void PdModelTagImage(VOID *Image, UINT32 ImageSize, PdModelImageBehaviour Behaviour) {
  if (ImageSize < TAG_BYTES) {
    return;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Image);
  __builtin_memcpy(Bytes, TAG_TEXT, sizeof(TAG_TEXT));
  PdModelPutWord(Bytes + sizeof(TAG_TEXT), static_cast<UINT32>(Behaviour));
}

PdModelImageBehaviour PdModelImageBehaviourOf(const VOID *Image, UINT32 ImageSize) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
  if (ImageSize < TAG_BYTES || __builtin_memcmp(Bytes, TAG_TEXT, sizeof(TAG_TEXT)) != 0) {
    return PdModelImageBehaviour::Works;
  }
  const UINT32 Behaviour = PdModelGetWord(Bytes + sizeof(TAG_TEXT));
  switch (Behaviour) {
  case static_cast<UINT32>(PdModelImageBehaviour::NeverReachesApp):
    return PdModelImageBehaviour::NeverReachesApp;
  case static_cast<UINT32>(PdModelImageBehaviour::ReportsWrongVersion):
    return PdModelImageBehaviour::ReportsWrongVersion;
  default:
    return PdModelImageBehaviour::Works;
  }
}

void PdModelPowerOn(PdControllerModel &Model, const PdFlashDevice &Flash, UINT8 Address,
                    const PdModelTiming &Timing) {
  Model.Flash = Flash;
  Model.Address = Address;
  Model.Timing = Timing;
  Model.Powered = true;
  PdModelRestart(Model);
}

void PdModelPowerCut(PdControllerModel &Model) {
  Model.Powered = false;
  Model.PendingCommand = 0;
  Model.OpenSector = PD_MODEL_NONE;
}

void PdModelWait(PdControllerModel &Model, UINT64 Nanoseconds) {
  PdModelAdvanceTo(Model, Model.Now + Nanoseconds);
}

void PdModelAdvanceTo(PdControllerModel &Model, UINT64 Time) {
  Model.Now = Time;
  if (Model.PendingCommand == 0 || Model.Now < Model.BusyUntil) {
    return;
  }
  // The answer replaces DATA1 (ours: the bytes after it read 0); a command that answers in CMD1
  // alone ("!CMD") leaves DATA1 as it was.
  if (Model.OutputBytes != 0) {
    __builtin_memset(Model.Data1, 0, sizeof(Model.Data1));
    __builtin_memcpy(Model.Data1, Model.Output, Model.OutputBytes);
  }
  Model.PendingCommand = 0;
}

bool PdModelAnswers(const PdControllerModel &Model) {
  return Model.Powered && Model.Now >= Model.SilentUntil;
}

void PdModelRestart(PdControllerModel &Model) {
  Model.PendingCommand = 0;
  Model.Cmd1 = PD_CMD1_IDLE;
  Model.OutputBytes = 0;
  __builtin_memset(Model.Data1, 0, sizeof(Model.Data1));
  Model.WriteAddress = PD_MODEL_NONE;
  Model.OpenSector = PD_MODEL_NONE;
  Model.SilentUntil = Model.Now + PD_MODEL_RESET_SILENT_NANOSECONDS;
  Boot(Model);
}
