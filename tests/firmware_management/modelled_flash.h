// The PD controller's flash as the platform's flash driver keeps it, on the host: the flash's 67
// blocks of 4 KiB in memory under pd_controller_flash's own code, published as PD_FLASH_PROTOCOL
// the way PdFlashService.efi publishes it on firmware. WriteImage programs the region that does
// not run and switches the headers last (ProgramPdFlashImage), ReadRunningImage answers with the
// controller's boot rule (ReadPdFlashBootState, PdFlashRunningImage), and SetNextImageVersion
// names the version of the next write. Every block write is a point (power_cut_model.h), which the
// fault plan may cut the power after or make misbehave, and a write after the cut does not reach
// the bytes.
#pragma once

#include "power_cut_model.h"

#include "pd/flash_protocol.h"
#include "pd_controller_flash/region_programming.h"

#include <vector>

class ModelledFlash {
public:
  // A new board's flash: erased, with its identification block.
  ModelledFlash();
  ModelledFlash(const ModelledFlash &) = delete;
  ModelledFlash &operator=(const ModelledFlash &) = delete;

  // The factory puts Image in Region with an intact header of Version and Sequence, as the host's
  // flash tool does: no point, no cut.
  void PutImage(UINT32 Region, const std::vector<UINT8> &Image, UINT32 Version, UINT32 Sequence);

  // What the controller's boot rule finds, and the bytes of the image that it boots (none on a
  // flash with no valid region).
  PdFlashBootState BootState();
  std::vector<UINT8> RunningBytes();

  // The flash driver loads at a boot, its points numbered by Points: no version is set for the
  // next write yet. The service to publish; it stays this flash's until the next load.
  PD_FLASH_PROTOCOL *Load(PowerCutPoints &Points);

  // The flash's bytes: what outlives a boot or a power cut.
  std::vector<UINT8> Bytes;
  // Block writes that the programming made, whether they reached the bytes or not.
  unsigned BlockWrites = 0;

private:
  PdFlashDevice Device();
  static bool ReadBlock(VOID *Context, UINT32 Block, VOID *Buffer);
  static bool WriteBlock(VOID *Context, UINT32 Block, const VOID *Buffer);

  static EFI_STATUS EFIAPI ReadRunningImage(PD_FLASH_PROTOCOL *This, UINTN Target,
                                            PD_FLASH_RUNNING_IMAGE *Running);
  static EFI_STATUS EFIAPI SetNextImageVersion(PD_FLASH_PROTOCOL *This, UINTN Target,
                                               UINT32 Version);
  static BOOLEAN EFIAPI WriteImage(UINTN Target, VOID *Image, UINTN ImageSize);

  PD_FLASH_PROTOCOL Service;
  PowerCutPoints *Points = nullptr;
  UINT32 NextImageVersion = PD_FLASH_VERSION_UNKNOWN;
  PdFlashScratch Scratch;
};
