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

PdFlashBootState ModelledFlash::BootState() {
  PdFlashBootState State{};
  EXPECT_TRUE(ReadPdFlashBootState(Device(), Scratch, &State)) << "the flash cannot be read";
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
  const auto &Flash = *static_cast<ModelledFlash *>(Context);
  if (Block >= PD_FLASH_BLOCK_COUNT) {
    return false;
  }
  std::memcpy(Buffer, Flash.Bytes.data() + size_t{Block} * PD_FLASH_BLOCK_SIZE,
              PD_FLASH_BLOCK_SIZE);
  return true;
}

// After the cut the write "succeeds" and the bytes stay as they were: the power is gone.
bool ModelledFlash::WriteBlock(VOID *Context, UINT32 Block, const VOID *Buffer) {
  auto &Flash = *static_cast<ModelledFlash *>(Context);
  if (Block >= PD_FLASH_BLOCK_COUNT) {
    return false;
  }
  ++Flash.BlockWrites;
  if (Flash.Points == nullptr || Flash.Points->PowerIsOn()) {
    std::memcpy(Flash.Bytes.data() + size_t{Block} * PD_FLASH_BLOCK_SIZE, Buffer,
                PD_FLASH_BLOCK_SIZE);
  }
  return true;
}

// The points of the platform's flash driver, with its texts.
void ModelledFlash::StepDone(VOID *Context, PdFlashStep Step, UINT32 Region, UINT32 Index) {
  PowerCutPoints &Points = *static_cast<ModelledFlash *>(Context)->Points;
  switch (Step) {
  case PdFlashStep::TargetHeaderErased:
    Points.Pass(u"PD flash header %u erased (region %u about to be programmed)", Region, Region);
    break;
  case PdFlashStep::RegionBlockWritten:
    Points.Pass(u"PD flash region %u block %u of %u programmed", Region, Index + 1,
                PD_FLASH_REGION_BLOCKS);
    break;
  case PdFlashStep::RegionReadBack:
    // A read changes nothing on the flash: no point of its own.
    break;
  case PdFlashStep::TargetHeaderWritten:
    Points.Pass(u"PD flash header %u written (region %u valid)", Region, Region);
    break;
  case PdFlashStep::RunningHeaderErased:
    Points.Pass(u"PD flash header %u erased (region 1 boots)", Region);
    break;
  }
}

EFI_STATUS EFIAPI ModelledFlash::ReadRunningImage(PD_FLASH_PROTOCOL *This,
                                                  PD_FLASH_RUNNING_IMAGE *Running) {
  ModelledFlash &Flash = *LoadedFlash;
  if (This != &Flash.Service || Running == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PdFlashBootState State{};
  if (!ReadPdFlashBootState(Flash.Device(), Flash.Scratch, &State)) {
    return EFI_DEVICE_ERROR;
  }
  *Running = PdFlashRunningImage(State);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ModelledFlash::SetNextImageVersion(PD_FLASH_PROTOCOL *This, UINT32 Version) {
  ModelledFlash &Flash = *LoadedFlash;
  if (This != &Flash.Service) {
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
  const PdFlashProgress Progress{&Flash, StepDone};
  const PdFlashWriteResult Result = ProgramPdFlashImage(Flash.Device(), Flash.Scratch, Image,
                                                        (UINT32)ImageSize, Version, &Progress);
  Flash.Points->NoteFlashHandOff();
  return Result == PdFlashWriteResult::Written ? TRUE : FALSE;
}
