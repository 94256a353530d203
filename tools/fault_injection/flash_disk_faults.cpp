// Controller 0's flash disk's Block IO instance, wrapped: every WriteBlocks is a point, named by
// the blocks it wrote (a header block written all erased is a header erase; a run of blocks
// written all erased in one write, as the controller's model erases a region's sectors, is one
// point, that region's erase; a single region block is never "erased"), and the setting's fault
// happens at the write, flush or read it names. A disk writes a block at once; a flash takes its
// time to erase and program one, and that time is the window in which the power is lost during an
// update: each write waits as long as a serial NOR flash needs for 4 KiB.
#include "pd_controller_flash/flash_layout.h"
#include "tools/fault_injection/injection_state.h"

namespace {

#define FLASH_BLOCK_PROGRAM_MICROSECONDS 10000U

UINT32 SectorsPerFlashBlock = 1;
// Static: a point's text, rendered before its line.
CHAR16 PointText[160];

bool AllErased(const VOID *Buffer, UINTN Size) {
  const UINT8 *Bytes = (const UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Size; Index++) {
    if (Bytes[Index] != 0xFF) {
      return false;
    }
  }
  return true;
}

EFI_STATUS EFIAPI ReadWithFaults(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                 UINTN BufferSize, VOID *Buffer) {
  InjectionState &State = Injection();
  const EFI_BLOCK_READ Read = OriginalFunction(State.Patches, &This->ReadBlocks);
  const FlashReadAction Action = State.Active ? PlanFlashRead(&State.Plan) : FlashReadAction::Pass;
  if (Action == FlashReadAction::Fail) {
    ReportFaultInjected();
    return EFI_DEVICE_ERROR;
  }
  const EFI_STATUS Status = Read(This, MediaId, Lba, BufferSize, Buffer);
  if (Action == FlashReadAction::Corrupt && !EfiIsError(Status) && BufferSize != 0) {
    ((UINT8 *)Buffer)[0] ^= 0x01;
    ReportFaultInjected();
  }
  return Status;
}

EFI_STATUS EFIAPI WriteWithFaults(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                  UINTN BufferSize, VOID *Buffer) {
  InjectionState &State = Injection();
  const EFI_BLOCK_WRITE Write = OriginalFunction(State.Patches, &This->WriteBlocks);
  if (!State.Active) {
    return Write(This, MediaId, Lba, BufferSize, Buffer);
  }
  const UINT32 Block = (UINT32)(Lba / SectorsPerFlashBlock);
  const UINT32 Blocks = (UINT32)(BufferSize / PD_FLASH_BLOCK_SIZE);
  const bool Erased =
      (Blocks > 1 || Block < PD_FLASH_HEADER_BLOCKS) && AllErased(Buffer, BufferSize);
  const UpdatePoint Point = FlashWritePoint(Block, Erased, Blocks > 1 ? Blocks : 1);
  const FlashWriteAction Action = PlanFlashWrite(&State.Plan);
  const UINTN Bytes = BytesToWrite(Action, BufferSize);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Bytes != 0) {
    Status = Write(This, MediaId, Lba, Bytes, Buffer);
  }
  State.FirmwareStall(FLASH_BLOCK_PROGRAM_MICROSECONDS);
  if (Action.Injected) {
    ReportFaultInjected();
  }
  if (Action.ReportsFailure) {
    Status = EFI_DEVICE_ERROR;
  }
  UpdatePointText(Point, nullptr, EFI_SUCCESS, false, PointText, sizeof(PointText));
  PassInjectionPoint(PointText, RegionBlockOf(Point));
  return Status;
}

EFI_STATUS EFIAPI FlushWithFaults(EFI_BLOCK_IO_PROTOCOL *This) {
  InjectionState &State = Injection();
  const EFI_BLOCK_FLUSH Flush = OriginalFunction(State.Patches, &This->FlushBlocks);
  const EFI_STATUS Status = Flush(This);
  if (State.Active && PlanFlushFails(&State.Plan)) {
    ReportFaultInjected();
    return EFI_DEVICE_ERROR;
  }
  return Status;
}

} // namespace

bool WrapFlashDisk(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT32 SectorsPerBlock) {
  InjectionState &State = Injection();
  SectorsPerFlashBlock = SectorsPerBlock;
  return PatchPointer(&State.Patches, &BlockIo->ReadBlocks, (EFI_BLOCK_READ)ReadWithFaults) &&
         PatchPointer(&State.Patches, &BlockIo->WriteBlocks, (EFI_BLOCK_WRITE)WriteWithFaults) &&
         PatchPointer(&State.Patches, &BlockIo->FlushBlocks, (EFI_BLOCK_FLUSH)FlushWithFaults);
}
