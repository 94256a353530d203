// The controller's commands: the flash commands over its SPI NOR flash, and GAID. A command does
// its work on the flash when it starts and answers once its time has passed: the controller's own
// time and the flash's (ours). FLwd fills the open sector in the controller's memory; the sector
// reaches the flash whole once its last 64 bytes arrive or another command starts.

#include "tools/pd_controller_model/controller_parts.h"

#include "pd_controller_flash/boot_rule.h"

// FLem's sectors are the flash's blocks: the model writes a sector as one block.
static_assert(PD_FLASH_SECTOR_BYTES == PD_FLASH_BLOCK_SIZE);

namespace {

// FLwd's chunk: its address is a multiple of it, so that a chunk never spans two sectors (ours).
constexpr UINT32 CHUNK_BYTES = PD_FLASH_WRITE_INPUT_BYTES;

void AnswerResult(PdControllerModel &Model, UINT8 Result) {
  Model.Output[0] = Result;
  Model.OutputBytes = PD_FLASH_RESULT_OUTPUT_BYTES;
}

// The header block that a flash address names: the region it describes, or PD_MODEL_NONE.
UINT32 RegionOfHeaderAddress(UINT32 Address) {
  if (Address == PD_FLASH_LOW_HEADER_ADDRESS) {
    return 0;
  }
  if (Address == PD_FLASH_HIGH_HEADER_ADDRESS) {
    return 1;
  }
  return PD_MODEL_NONE;
}

// FLrr {u8 region} -> {u32 address}: PD_FLASH_REGION_UNKNOWN for a region the flash lacks.
UINT64 FlashRegion(PdControllerModel &Model) {
  const UINT32 Region = Model.Data1[0];
  PdModelPutWord(Model.Output, Region < PD_FLASH_REGION_COUNT ? PdFlashRegionPointer(Region)
                                                              : PD_FLASH_REGION_UNKNOWN);
  Model.OutputBytes = PD_FLASH_REGION_OUTPUT_BYTES;
  return 0;
}

// FLrd {u32 address} -> the 16 bytes there. Bytes outside the flash, or a flash that fails: CMD1
// reads "!CMD" (ours: the answer has no room for a return code).
UINT64 FlashRead(PdControllerModel &Model, bool Flushed) {
  const UINT32 Address = PdModelGetWord(Model.Data1);
  if (!Flushed || !PdModelReadFlash(Model, Address, Model.Output, PD_FLASH_READ_OUTPUT_BYTES)) {
    Model.Cmd1 = PD_CMD1_UNKNOWN;
    return 0;
  }
  Model.OutputBytes = PD_FLASH_READ_OUTPUT_BYTES;
  return PdModelReadNanoseconds(Model.Timing, PD_FLASH_READ_OUTPUT_BYTES);
}

// Sectors blocks from First erased: in one write of the medium when it can erase a run of blocks,
// else block by block.
bool EraseSectors(PdControllerModel &Model, UINT32 First, UINT32 Sectors) {
  if (Model.Flash.EraseBlocks != nullptr) {
    return Model.Flash.EraseBlocks(Model.Flash.Context, First, Sectors);
  }
  UINT8 *Erased = Model.Scratch.Bytes;
  __builtin_memset(Erased, PD_FLASH_ERASED_BYTE, PD_FLASH_BLOCK_SIZE);
  bool Erasing = true;
  for (UINT32 Sector = 0; Sector < Sectors && Erasing; Sector++) {
    Erasing = Model.Flash.WriteBlock(Model.Flash.Context, First + Sector, Erased);
  }
  return Erasing;
}

// FLem {u32 address, u8 sectors} -> {rc}: the address on a sector's start, at least one sector,
// all of them before the identification block; rejected otherwise (ours).
UINT64 FlashErase(PdControllerModel &Model, bool Flushed) {
  const UINT32 Address = PdModelGetWord(Model.Data1);
  const UINT32 Sectors = Model.Data1[4];
  if (Address % PD_FLASH_SECTOR_BYTES != 0 || Sectors == 0 ||
      UINT64{Address} + UINT64{Sectors} * PD_FLASH_SECTOR_BYTES > PD_MODEL_PROTECTED_START) {
    AnswerResult(Model, PD_RESULT_REJECTED);
    return 0;
  }
  AnswerResult(Model, Flushed && EraseSectors(Model, Address / PD_FLASH_BLOCK_SIZE, Sectors)
                          ? PD_RESULT_SUCCESS
                          : PD_RESULT_FLASH_ERROR);
  return UINT64{Sectors} * Model.Timing.SectorEraseNanoseconds;
}

// FLad {u32 address} -> {rc}: where the FLwd that follow write; on a chunk's start, before the
// identification block (ours).
UINT64 FlashAddress(PdControllerModel &Model, bool Flushed) {
  const UINT32 Address = PdModelGetWord(Model.Data1);
  if (Address % CHUNK_BYTES != 0 || Address >= PD_MODEL_PROTECTED_START) {
    Model.WriteAddress = PD_MODEL_NONE;
    AnswerResult(Model, PD_RESULT_REJECTED);
    return 0;
  }
  Model.WriteAddress = Address;
  AnswerResult(Model, Flushed ? PD_RESULT_SUCCESS : PD_RESULT_FLASH_ERROR);
  return 0;
}

// FLwd {64 bytes} -> {rc}: programs the chunk at the write address, which advances by 64. NOR
// programming clears bits and never sets one: the bytes become old AND new, so a chunk written
// over bytes that were not erased holds neither. Rejected without an address from FLad.
UINT64 FlashWrite(PdControllerModel &Model) {
  const UINT32 Address = Model.WriteAddress;
  if (Address == PD_MODEL_NONE || Address + CHUNK_BYTES > PD_MODEL_PROTECTED_START) {
    AnswerResult(Model, PD_RESULT_REJECTED);
    return 0;
  }
  const UINT32 Sector = Address / PD_FLASH_SECTOR_BYTES;
  if (Model.OpenSector != Sector) {
    if (!PdModelFlushOpenSector(Model) ||
        !Model.Flash.ReadBlock(Model.Flash.Context, Sector, Model.SectorBuffer)) {
      AnswerResult(Model, PD_RESULT_FLASH_ERROR);
      return 0;
    }
    Model.OpenSector = Sector;
  }
  UINT8 *Chunk = Model.SectorBuffer + Address % PD_FLASH_SECTOR_BYTES;
  for (UINT32 Index = 0; Index < CHUNK_BYTES; Index++) {
    Chunk[Index] &= Model.Data1[Index];
  }
  Model.WriteAddress = Address + CHUNK_BYTES;
  const bool SectorFull = Model.WriteAddress % PD_FLASH_SECTOR_BYTES == 0;
  const bool Written = !SectorFull || PdModelFlushOpenSector(Model);
  AnswerResult(Model, Written ? PD_RESULT_SUCCESS : PD_RESULT_FLASH_ERROR);
  return PdModelProgramNanoseconds(Model.Timing, CHUNK_BYTES);
}

// FLvy {u32 address of a header block} -> {rc}: success when the region of that header is valid
// by the boot rule (ours). The time counts the header record and the image the check reads.
UINT64 FlashVerify(PdControllerModel &Model, bool Flushed) {
  const UINT32 Region = RegionOfHeaderAddress(PdModelGetWord(Model.Data1));
  if (Region == PD_MODEL_NONE) {
    AnswerResult(Model, PD_RESULT_REJECTED);
    return 0;
  }
  PdFlashRegionState Found;
  if (!Flushed || !ReadPdFlashRegionState(Model.Flash, Model.Scratch, Region, &Found)) {
    AnswerResult(Model, PD_RESULT_FLASH_ERROR);
    return 0;
  }
  AnswerResult(Model, Found.ImageIntact ? PD_RESULT_SUCCESS : PD_RESULT_VERIFY_FAILED);
  return PdModelReadNanoseconds(Model.Timing,
                                sizeof(PD_FLASH_REGION_HEADER) +
                                    (Found.HeaderIntact ? Found.Header.ImageSize : 0));
}

} // namespace

void PdModelStartCommand(PdControllerModel &Model, UINT32 Command) {
  Model.CommandsStarted++;
  Model.Cmd1 = PD_CMD1_IDLE;
  Model.OutputBytes = 0;
  const bool NeverCompletes = Command == Model.Faults.NeverCompleteCommand;
  // Every command but FLwd ends the open sector first: it reaches the flash.
  const bool Flushed = Command == PD_CMD_FLASH_WRITE || PdModelFlushOpenSector(Model);
  UINT64 FlashTime = 0;
  switch (Command) {
  case PD_CMD_FLASH_REGION:
    FlashTime = FlashRegion(Model);
    break;
  case PD_CMD_FLASH_READ:
    FlashTime = FlashRead(Model, Flushed);
    break;
  case PD_CMD_FLASH_ERASE:
    FlashTime = FlashErase(Model, Flushed);
    break;
  case PD_CMD_FLASH_ADDRESS:
    FlashTime = FlashAddress(Model, Flushed);
    break;
  case PD_CMD_FLASH_WRITE:
    FlashTime = FlashWrite(Model);
    break;
  case PD_CMD_FLASH_VERIFY:
    FlashTime = FlashVerify(Model, Flushed);
    break;
  case PD_CMD_RESET:
    if (!NeverCompletes) {
      PdModelRestart(Model);
      return;
    }
    break;
  default:
    Model.Cmd1 = PD_CMD1_UNKNOWN;
    break;
  }
  Model.FlashNanoseconds += FlashTime;
  Model.PendingCommand = Command;
  Model.BusyUntil =
      NeverCompletes ? ~UINT64{0} : Model.Now + Model.Timing.CommandNanoseconds + FlashTime;
}

bool PdModelFlushOpenSector(PdControllerModel &Model) {
  if (Model.OpenSector == PD_MODEL_NONE) {
    return true;
  }
  const UINT32 Sector = Model.OpenSector;
  Model.OpenSector = PD_MODEL_NONE;
  return Model.Flash.WriteBlock(Model.Flash.Context, Sector, Model.SectorBuffer);
}

bool PdModelReadFlash(PdControllerModel &Model, UINT32 Address, VOID *Buffer, UINT32 Length) {
  if (UINT64{Address} + Length > PD_FLASH_DEVICE_SIZE) {
    return false;
  }
  UINT8 *Into = static_cast<UINT8 *>(Buffer);
  while (Length != 0) {
    const UINT32 Start = Address % PD_FLASH_BLOCK_SIZE;
    const UINT32 Piece =
        Length < PD_FLASH_BLOCK_SIZE - Start ? Length : PD_FLASH_BLOCK_SIZE - Start;
    if (!Model.Flash.ReadBlock(Model.Flash.Context, Address / PD_FLASH_BLOCK_SIZE,
                               Model.Scratch.Bytes)) {
      return false;
    }
    __builtin_memcpy(Into, Model.Scratch.Bytes + Start, Piece);
    Into += Piece;
    Address += Piece;
    Length -= Piece;
  }
  return true;
}
