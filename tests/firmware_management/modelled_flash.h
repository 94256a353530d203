// A PD controller's flash medium on the host: the flash's 67 blocks of 4 KiB in memory, as the
// controller's model reads and writes them (the raw disk of the firmware's runs). Its writes can
// be numbered as points (power_cut_model.h): each block write, and each run of blocks erased in one
// write (a region's FLem), is a point once it returns, which the fault plan may cut the power
// after or make misbehave, and a write after the cut does not reach the bytes; its reads may
// misbehave as the plan says. A medium without points is never touched by a fault.
#pragma once

#include "power_cut_model.h"

#include "pd_controller_flash/boot_rule.h"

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
  // flash with no valid region): the test's own look, no point, no fault.
  PdFlashBootState BootState();
  std::vector<UINT8> RunningBytes();

  // The medium as the controller's model takes it. Its writes are numbered by Points from now on
  // (nullptr: not numbered, no fault).
  PdFlashDevice Device();
  void NumberWrites(PowerCutPoints *Numbering) { Points = Numbering; }

  // The flash's bytes: what outlives a boot or a power cut.
  std::vector<UINT8> Bytes;
  // Writes of the medium that were made, whether they reached the bytes or not.
  unsigned Writes = 0;

private:
  static bool ReadBlock(VOID *Context, UINT32 Block, VOID *Buffer);
  static bool WriteBlock(VOID *Context, UINT32 Block, const VOID *Buffer);
  static bool EraseBlocks(VOID *Context, UINT32 First, UINT32 Count);
  // One write of Count blocks from First (Source: their bytes, nullptr: erased), a point once it
  // has returned: what the plan lets reach the bytes, and whether it reports success.
  bool Write(UINT32 First, UINT32 Count, const UINT8 *Source);

  PowerCutPoints *Points = nullptr;
  PdFlashScratch Scratch;
};
