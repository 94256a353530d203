// The controller's boot rule: it boots region 0 when region 0 is valid, and region 1 otherwise. A
// region is valid when its header block holds an intact header (magic, layout revision, size,
// its own CRC-32, the pointer to this very region, an image that fits) and the region's bytes
// match the header's image size and CRC-32. A flash with no valid region (a new board's) runs no
// application image.
#pragma once

#include "pd/flash_protocol.h"
#include "pd_controller_flash/flash_device.h"

struct PdFlashRegionState {
  bool HeaderIntact;
  bool ImageIntact; // the header is intact and the region's bytes match it
  PD_FLASH_REGION_HEADER Header;
};

struct PdFlashBootState {
  PdFlashRegionState Regions[PD_FLASH_REGION_COUNT];
  UINT32 RunningRegion; // 0, 1 or PD_FLASH_NO_REGION
};

// The region that the controller boots when each region is valid or not.
constexpr UINT32 PdFlashBootRegion(bool Region0Valid, bool Region1Valid) {
  return Region0Valid ? 0U : Region1Valid ? 1U : PD_FLASH_NO_REGION;
}

// Whether the header block of Region holds an intact header for that region.
bool PdFlashHeaderIntact(const VOID *HeaderBlock, UINT32 Region, PD_FLASH_REGION_HEADER *Header);

// Reads the header of Region and checks the region's bytes against it (an intact header only).
// False when the device could not be read.
bool ReadPdFlashRegionState(const PdFlashDevice &Device, PdFlashScratch &Scratch, UINT32 Region,
                            PdFlashRegionState *Found);

// Reads both headers and checks both regions. False when the device could not be read.
bool ReadPdFlashBootState(const PdFlashDevice &Device, PdFlashScratch &Scratch,
                          PdFlashBootState *State);

// What the controller reports of its running image, in the flash service's terms.
PD_FLASH_RUNNING_IMAGE PdFlashRunningImage(const PdFlashBootState &State);

// Whether the identification block (its first bytes at Block) names a flash of this layout.
bool PdFlashIdentificationValid(const VOID *Block);
// Fills a whole block with the identification block of this layout.
void BuildPdFlashIdentification(VOID *Block);
