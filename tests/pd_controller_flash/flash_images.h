// Images and flash contents for the flash model's tests.
#pragma once

#include "memory_flash.h"
#include "pd_controller_flash/region_programming.h"

#include <gtest/gtest.h>

#include <vector>

// A 131,072-byte image whose bytes depend on Seed, so that two seeds give two different images.
inline std::vector<UINT8> TestImage(UINT8 Seed) {
  std::vector<UINT8> Image(PD_FLASH_REGION_SIZE);
  for (size_t Index = 0; Index < Image.size(); Index++) {
    Image[Index] = static_cast<UINT8>(Index * 7 + Index / 4096 + Seed * 13 + 1);
  }
  return Image;
}

// Puts Image into Region with an intact header, as a factory does (no cut, no rule).
inline void PutImage(MemoryFlash &Flash, UINT32 Region, const std::vector<UINT8> &Image,
                     UINT32 Version, UINT32 Sequence) {
  std::memcpy(Flash.Block(PdFlashRegionFirstBlock(Region)), Image.data(), Image.size());
  BuildPdFlashHeaderBlock(Region, Image.data(), static_cast<UINT32>(Image.size()), Version,
                          Sequence, Flash.Block(PdFlashHeaderBlock(Region)));
}

// The image bytes of the region that the rule boots, or nothing for a flash that runs none.
inline std::vector<UINT8> RunningBytes(MemoryFlash &Flash, PdFlashBootState *State = nullptr) {
  PdFlashScratch Scratch{};
  PdFlashBootState Found{};
  if (!ReadPdFlashBootState(Flash.Device(), Scratch, &Found)) {
    ADD_FAILURE() << "the flash could not be read";
    return {};
  }
  if (State != nullptr) {
    *State = Found;
  }
  if (Found.RunningRegion == PD_FLASH_NO_REGION) {
    return {};
  }
  const PD_FLASH_REGION_HEADER &Header = Found.Regions[Found.RunningRegion].Header;
  const UINT8 *Start =
      Flash.Block(PdFlashRegionFirstBlock(Found.RunningRegion)) + Header.ApplicationOffset;
  return std::vector<UINT8>(Start, Start + Header.ImageSize);
}
