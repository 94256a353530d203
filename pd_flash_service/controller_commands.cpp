#include "pd_flash_service/controller_commands.h"

namespace {

constexpr UINT32 PAGES_PER_SECTOR = PD_FLASH_SECTOR_BYTES / PD_FLASH_PAGE_BYTES;

// A command that the flash takes no time for (FLrr, FLrd, FLad).
constexpr PdCommandTime CONTROLLER_ONLY = {0, PD_COMMAND_MARGIN_MICROSECONDS};
// FLwd: its share of a page, or the whole sector that it completes at most.
constexpr PdCommandTime CHUNK_PROGRAM = {
    PD_FLASH_WRITE_INPUT_BYTES * PD_FLASH_PAGE_PROGRAM_TYPICAL_MICROSECONDS / PD_FLASH_PAGE_BYTES,
    PAGES_PER_SECTOR *PD_FLASH_PAGE_PROGRAM_MAX_MICROSECONDS + PD_COMMAND_MARGIN_MICROSECONDS};

PdCommandTime EraseTime(UINT32 Sectors) {
  return {Sectors * PD_FLASH_SECTOR_ERASE_TYPICAL_MICROSECONDS,
          Sectors * PD_FLASH_SECTOR_ERASE_MAX_MICROSECONDS + PD_COMMAND_MARGIN_MICROSECONDS};
}

// FLvy reads the header and its image, at most a region, and a sector that the controller still
// holds may be programmed first.
PdCommandTime VerifyTime(UINT32 ImageSize) {
  const UINT32 Kibibytes =
      (ImageSize < PD_FLASH_REGION_SIZE ? ImageSize : PD_FLASH_REGION_SIZE) / 1024;
  return {Kibibytes * PD_FLASH_READ_TYPICAL_MICROSECONDS_PER_KIB,
          PD_FLASH_REGION_SIZE / 1024 * PD_FLASH_READ_MAX_MICROSECONDS_PER_KIB +
              CHUNK_PROGRAM.TimeoutMicroseconds};
}

void PutWord(UINT8 *Bytes, UINT32 Value) {
  __builtin_memcpy(Bytes, &Value, sizeof(Value));
}

EFI_STATUS ResultStatus(EFI_STATUS Status, UINT8 Result) {
  if (EfiIsError(Status)) {
    return Status;
  }
  return Result == PD_RESULT_SUCCESS ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

} // namespace

EFI_STATUS PdReadMode(PdHostInterface &Host, UINT32 *Mode) {
  return PdReadRegister(Host, PD_REG_MODE, Mode, PD_REG_MODE_BYTES);
}

EFI_STATUS PdReadVersion(PdHostInterface &Host, UINT32 *Version) {
  return PdReadRegister(Host, PD_REG_VERSION, Version, PD_REG_VERSION_BYTES);
}

EFI_STATUS PdReadBootFlags(PdHostInterface &Host, UINT32 *Flags) {
  return PdReadRegister(Host, PD_REG_BOOT_STATUS, Flags, sizeof(*Flags));
}

EFI_STATUS PdFlashRegionAddress(PdHostInterface &Host, UINT32 Region, UINT32 *Address) {
  const UINT8 Input = (UINT8)Region;
  const EFI_STATUS Status =
      PdRunCommand(Host, PD_CMD_FLASH_REGION, &Input, PD_FLASH_REGION_INPUT_BYTES, CONTROLLER_ONLY);
  return EfiIsError(Status)
             ? Status
             : PdReadRegister(Host, PD_REG_DATA1, Address, PD_FLASH_REGION_OUTPUT_BYTES);
}

EFI_STATUS PdFlashReadRecord(PdHostInterface &Host, UINT32 Address,
                             PD_FLASH_REGION_HEADER *Record) {
  constexpr UINT32 Reads =
      (sizeof(*Record) + PD_FLASH_READ_OUTPUT_BYTES - 1) / PD_FLASH_READ_OUTPUT_BYTES;
  UINT8 Bytes[Reads * PD_FLASH_READ_OUTPUT_BYTES];
  for (UINT32 Index = 0; Index < Reads; Index++) {
    UINT8 Input[PD_FLASH_READ_INPUT_BYTES];
    PutWord(Input, Address + Index * PD_FLASH_READ_OUTPUT_BYTES);
    EFI_STATUS Status =
        PdRunCommand(Host, PD_CMD_FLASH_READ, Input, sizeof(Input), CONTROLLER_ONLY);
    if (!EfiIsError(Status)) {
      Status = PdReadRegister(Host, PD_REG_DATA1, Bytes + Index * PD_FLASH_READ_OUTPUT_BYTES,
                              PD_FLASH_READ_OUTPUT_BYTES);
    }
    if (EfiIsError(Status)) {
      return Status;
    }
  }
  __builtin_memcpy(Record, Bytes, sizeof(*Record));
  return EFI_SUCCESS;
}

EFI_STATUS PdFlashErase(PdHostInterface &Host, UINT32 Address, UINT32 Sectors) {
  UINT8 Input[PD_FLASH_ERASE_INPUT_BYTES];
  PutWord(Input, Address);
  Input[4] = (UINT8)Sectors;
  UINT8 Result = PD_RESULT_SUCCESS;
  const EFI_STATUS Status = PdRunResultCommand(Host, PD_CMD_FLASH_ERASE, Input, sizeof(Input),
                                               EraseTime(Sectors), &Result);
  return ResultStatus(Status, Result);
}

EFI_STATUS PdFlashWriteBytes(PdHostInterface &Host, UINT32 Address, const VOID *Bytes,
                             UINT32 Size) {
  UINT8 Input[PD_FLASH_WRITE_INPUT_BYTES];
  PutWord(Input, Address);
  UINT8 Result = PD_RESULT_SUCCESS;
  EFI_STATUS Status = PdRunResultCommand(Host, PD_CMD_FLASH_ADDRESS, Input,
                                         PD_FLASH_ADDRESS_INPUT_BYTES, CONTROLLER_ONLY, &Result);
  Status = ResultStatus(Status, Result);
  const UINT8 *Source = (const UINT8 *)Bytes;
  for (UINT32 Offset = 0; Offset < Size && !EfiIsError(Status);
       Offset += PD_FLASH_WRITE_INPUT_BYTES) {
    const UINT32 Length =
        Size - Offset < PD_FLASH_WRITE_INPUT_BYTES ? Size - Offset : PD_FLASH_WRITE_INPUT_BYTES;
    __builtin_memcpy(Input, Source + Offset, Length);
    __builtin_memset(Input + Length, PD_FLASH_ERASED_BYTE, PD_FLASH_WRITE_INPUT_BYTES - Length);
    Status =
        PdRunCommand(Host, PD_CMD_FLASH_WRITE, Input, PD_FLASH_WRITE_INPUT_BYTES, CHUNK_PROGRAM);
  }
  return Status;
}

EFI_STATUS PdFlashVerify(PdHostInterface &Host, UINT32 HeaderAddress, UINT32 ImageSize,
                         bool *Valid) {
  UINT8 Input[PD_FLASH_VERIFY_INPUT_BYTES];
  PutWord(Input, HeaderAddress);
  UINT8 Result = PD_RESULT_SUCCESS;
  const EFI_STATUS Status = PdRunResultCommand(Host, PD_CMD_FLASH_VERIFY, Input, sizeof(Input),
                                               VerifyTime(ImageSize), &Result);
  if (EfiIsError(Status)) {
    return Status;
  }
  if (Result != PD_RESULT_SUCCESS && Result != PD_RESULT_VERIFY_FAILED) {
    return EFI_DEVICE_ERROR;
  }
  *Valid = Result == PD_RESULT_SUCCESS;
  return EFI_SUCCESS;
}

EFI_STATUS PdResetController(PdHostInterface &Host) {
  return PdStartCommand(Host, PD_CMD_RESET, nullptr, 0);
}

PdBootOutcome PdAwaitApplication(PdHostInterface &Host, UINT32 Version) {
  const UINT64 Deadline = Host.StalledMicroseconds + PD_BOOT_TIMEOUT_MICROSECONDS;
  PdHostWait(Host, PD_BOOT_TYPICAL_MICROSECONDS);
  for (;;) {
    UINT32 Mode = 0;
    if (!EfiIsError(PdReadMode(Host, &Mode)) && Mode == PD_MODE_APP) {
      UINT32 Running = 0;
      if (!EfiIsError(PdReadVersion(Host, &Running))) {
        return Version == PD_FLASH_VERSION_UNKNOWN || Running == Version
                   ? PdBootOutcome::Answered
                   : PdBootOutcome::WrongVersion;
      }
    }
    if (Host.StalledMicroseconds >= Deadline) {
      return PdBootOutcome::NoApplication;
    }
    PdHostWait(Host, PD_BOOT_POLL_MICROSECONDS);
  }
}
