#include "modelled_flash.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// WriteImage takes no interface pointer: the flash whose service was loaded last.
ModelledFlash *LoadedFlash;

} // namespace

ModelledFlash::ModelledFlash() : Bytes(PD_FLASH_DEVICE_SIZE, PD_FLASH_ERASED_BYTE) {
  BuildPdFlashIdentification(Bytes.data() + PD_FLASH_IDENTIFICATION_BLOCK * PD_FLASH_BLOCK_SIZE);
  Service = {PD_FLASH_PROTOCOL_REVISION, ReadRunningImage, SetNextImageVersion, WriteImage};
}

void ModelledFlash::PutImage(UINT32 Region, const std::vector<UINT8> &Image, UINT32 Version,
                             UINT32 Sequence) {
  ASSERT_LE(Image.size(), PD_FLASH_REGION_SIZE);
  std::memcpy(Bytes.data() + PdFlashRegionPointer(Region), Image.data(), Image.size());
  BuildPdFlashHeaderBlock(Region, Image.data(), (UINT32)Image.size(), Version, Sequence,
                          Bytes.data() + PdFlashHeaderBlock(Region) * PD_FLASH_BLOCK_SIZE);
}

// The test's own look at the flash: no point, no fault.
PdFlashBootState ModelledFlash::BootState() {
  PowerCutPoints *Numbering = Points;
  Points = nullptr;
  PdFlashBootState State{};
  EXPECT_TRUE(ReadPdFlashBootState(Device(), Scratch, &State)) << "the flash cannot be read";
  Points = Numbering;
  return State;
}

std::vector<UINT8> ModelledFlash::RunningBytes() {
  const PdFlashBootState State = BootState();
  if (State.RunningRegion == PD_FLASH_NO_REGION) {
    return {};
  }
  const PD_FLASH_REGION_HEADER &Header = State.Regions[State.RunningRegion].Header;
  const UINT8 *Start =
      Bytes.data() + PdFlashRegionPointer(State.RunningRegion) + Header.ApplicationOffset;
  return std::vector<UINT8>(Start, Start + Header.ImageSize);
}

PD_FLASH_PROTOCOL *ModelledFlash::Load(PowerCutPoints &BootPoints) {
  Points = &BootPoints;
  NextImageVersion = PD_FLASH_VERSION_UNKNOWN;
  LoadedFlash = this;
  return &Service;
}

PdFlashDevice ModelledFlash::Device() {
  return {this, ReadBlock, WriteBlock};
}

bool ModelledFlash::ReadBlock(VOID *Context, UINT32 Block, VOID *Buffer) {
  auto &Flash = *static_cast<ModelledFlash *>(Context);
  if (Block >= PD_FLASH_BLOCK_COUNT) {
    return false;
  }
  std::memcpy(Buffer, Flash.Bytes.data() + size_t{Block} * PD_FLASH_BLOCK_SIZE,
              PD_FLASH_BLOCK_SIZE);
  if (Flash.Points == nullptr) {
    return true;
  }
  switch (PlanFlashRead(&Flash.Points->Plan)) {
  case FlashReadAction::Pass:
    return true;
  case FlashReadAction::Fail:
    Flash.Points->FaultFired = true;
    return false;
  case FlashReadAction::Corrupt:
    Flash.Points->FaultFired = true;
    static_cast<UINT8 *>(Buffer)[0] ^= 1;
    return true;
  }
  return true;
}

// Each write is a point once it returns; the plan decides what of it reaches the bytes. After the
// cut the write "succeeds" and the bytes stay as they were: the power is gone.
bool ModelledFlash::WriteBlock(VOID *Context, UINT32 Block, const VOID *Buffer) {
  auto &Flash = *static_cast<ModelledFlash *>(Context);
  if (Block >= PD_FLASH_BLOCK_COUNT) {
    return false;
  }
  ++Flash.BlockWrites;
  PowerCutPoints *Points = Flash.Points;
  const FlashWriteAction Action = Points != nullptr
                                      ? PlanFlashWrite(&Points->Plan)
                                      : FlashWriteAction{BlockWritten::Whole, false, false};
  if (Points == nullptr || Points->PowerIsOn()) {
    std::memcpy(Flash.Bytes.data() + size_t{Block} * PD_FLASH_BLOCK_SIZE, Buffer,
                BytesToWrite(Action, PD_FLASH_BLOCK_SIZE));
  }
  // The device's write includes making the block durable: a failing flush fails the write.
  const bool FlushFails = Points != nullptr && PlanFlushFails(&Points->Plan);
  if (Points != nullptr) {
    if (Action.Injected || FlushFails) {
      Points->FaultFired = true;
    }
    const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
    bool Erased = Block < PD_FLASH_HEADER_BLOCKS;
    for (UINT32 Index = 0; Erased && Index < PD_FLASH_BLOCK_SIZE; ++Index) {
      Erased = Bytes[Index] == PD_FLASH_ERASED_BYTE;
    }
    Points->Pass(FlashWritePoint(Block, Erased));
  }
  return !Action.ReportsFailure && !FlushFails;
}

EFI_STATUS EFIAPI ModelledFlash::ReadRunningImage(PD_FLASH_PROTOCOL *This, UINTN Target,
                                                  PD_FLASH_RUNNING_IMAGE *Running) {
  ModelledFlash &Flash = *LoadedFlash;
  if (This != &Flash.Service || Target != 0 || Running == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PdFlashBootState State{};
  if (!ReadPdFlashBootState(Flash.Device(), Flash.Scratch, &State)) {
    return EFI_DEVICE_ERROR;
  }
  *Running = PdFlashRunningImage(State);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ModelledFlash::SetNextImageVersion(PD_FLASH_PROTOCOL *This, UINTN Target,
                                                     UINT32 Version) {
  ModelledFlash &Flash = *LoadedFlash;
  if (This != &Flash.Service || Target != 0) {
    return EFI_INVALID_PARAMETER;
  }
  Flash.NextImageVersion = Version;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI ModelledFlash::WriteImage(UINTN Target, VOID *Image, UINTN ImageSize) {
  ModelledFlash &Flash = *LoadedFlash;
  // The version holds for this one write.
  const UINT32 Version = Flash.NextImageVersion;
  Flash.NextImageVersion = PD_FLASH_VERSION_UNKNOWN;
  // One controller, target 0.
  if (Target != 0 || Image == nullptr || ImageSize == 0 || ImageSize > PD_FLASH_REGION_SIZE) {
    return FALSE;
  }
  const PdFlashWriteResult Result = ProgramPdFlashImage(Flash.Device(), Flash.Scratch, Image,
                                                        (UINT32)ImageSize, Version, nullptr);
  Flash.Points->NoteFlashHandOff();
  return Result == PdFlashWriteResult::Written ? TRUE : FALSE;
}
