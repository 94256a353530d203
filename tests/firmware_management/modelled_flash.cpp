#include "modelled_flash.h"

#include "pd_controller_flash/region_programming.h"

#include <cstring>

#include <gtest/gtest.h>

ModelledFlash::ModelledFlash() : Bytes(PD_FLASH_DEVICE_SIZE, PD_FLASH_ERASED_BYTE) {
  BuildPdFlashIdentification(Bytes.data() + PD_FLASH_IDENTIFICATION_BLOCK * PD_FLASH_BLOCK_SIZE);
}

void ModelledFlash::PutImage(UINT32 Region, const std::vector<UINT8> &Image, UINT32 Version,
                             UINT32 Sequence) {
  ASSERT_LE(Image.size(), PD_FLASH_REGION_SIZE);
  std::memcpy(Bytes.data() + PdFlashRegionPointer(Region), Image.data(), Image.size());
  BuildPdFlashHeaderBlock(Region, Image.data(), (UINT32)Image.size(), Version, Sequence,
                          Bytes.data() + PdFlashHeaderBlock(Region) * PD_FLASH_BLOCK_SIZE);
}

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

PdFlashDevice ModelledFlash::Device() {
  return {this, ReadBlock, WriteBlock, EraseBlocks};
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

bool ModelledFlash::WriteBlock(VOID *Context, UINT32 Block, const VOID *Buffer) {
  return static_cast<ModelledFlash *>(Context)->Write(Block, 1, static_cast<const UINT8 *>(Buffer));
}

bool ModelledFlash::EraseBlocks(VOID *Context, UINT32 First, UINT32 Count) {
  return static_cast<ModelledFlash *>(Context)->Write(First, Count, nullptr);
}

// After the cut the write "succeeds" and the bytes stay as they were: the power is gone.
bool ModelledFlash::Write(UINT32 First, UINT32 Count, const UINT8 *Source) {
  if (Count == 0 || First >= PD_FLASH_BLOCK_COUNT || Count > PD_FLASH_BLOCK_COUNT - First) {
    return false;
  }
  ++Writes;
  const size_t Size = size_t{Count} * PD_FLASH_BLOCK_SIZE;
  UINT8 *Target = Bytes.data() + size_t{First} * PD_FLASH_BLOCK_SIZE;
  const FlashWriteAction Action = Points != nullptr
                                      ? PlanFlashWrite(&Points->Plan)
                                      : FlashWriteAction{BlockWritten::Whole, false, false};
  if (Points == nullptr || Points->PowerIsOn()) {
    const size_t Written = BytesToWrite(Action, Size);
    if (Source != nullptr) {
      std::memcpy(Target, Source, Written);
    } else {
      std::memset(Target, PD_FLASH_ERASED_BYTE, Written);
    }
  }
  // The medium's write includes making the blocks durable: a failing flush fails the write.
  const bool FlushFails = Points != nullptr && PlanFlushFails(&Points->Plan);
  if (Points != nullptr) {
    if (Action.Injected || FlushFails) {
      Points->FaultFired = true;
    }
    // A header block written all erased is an erase, as the firmware's fault injection tells it.
    bool Erased = Source == nullptr || First < PD_FLASH_HEADER_BLOCKS;
    for (size_t Index = 0; Source != nullptr && Erased && Index < Size; ++Index) {
      Erased = Source[Index] == PD_FLASH_ERASED_BYTE;
    }
    Points->Pass(FlashWritePoint(First, Erased, Count));
  }
  return !Action.ReportsFailure && !FlushFails;
}
