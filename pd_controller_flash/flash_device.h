// The flash as the controller's code sees it: 4,096-byte blocks read and written whole, on any
// medium (a raw disk under the platform's block interface, a file on the host, memory in the
// tests). A write that returns true has reached the medium.
#pragma once

#include "pd_controller_flash/flash_layout.h"

struct PdFlashDevice {
  VOID *Context;
  bool (*ReadBlock)(VOID *Context, UINT32 Block, VOID *Buffer);
  bool (*WriteBlock)(VOID *Context, UINT32 Block, const VOID *Buffer);
  // Optional: Count blocks from First written all erased in one write of the medium, as a flash
  // erases a run of sectors in one command. Without it, each block is written erased on its own.
  bool (*EraseBlocks)(VOID *Context, UINT32 First, UINT32 Count) = nullptr;
};

// One block of working memory for the flash code: what it reads, and the header it builds.
struct PdFlashScratch {
  UINT8 Bytes[PD_FLASH_BLOCK_SIZE];
};
