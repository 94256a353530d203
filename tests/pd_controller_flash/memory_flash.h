// The PD controller's flash in memory, for the tests: a device that starts erased (a new board),
// counts its writes, and can lose power: after a chosen number of writes, no write persists, and
// the write at the cut may be torn (its first bytes reach the flash, the rest does not). It can
// also misbehave once as real flash does: a chosen write lost, torn or reported failed (with or
// without having landed), or the first read after a chosen write failed or returning a flipped
// bit.
#pragma once

#include "pd_controller_flash/flash_device.h"

#include <cstring>
#include <vector>

enum class CutKind { Clean, Torn };

enum class WriteFault {
  Lost,           // reports success, the block keeps its old bytes
  Torn,           // reports success, only the first half of the block is new
  FailsUnchanged, // reports failure, the block keeps its old bytes
  FailsChanged,   // reports failure, the block was written
};
enum class ReadFault { Fails, Corrupt };

class MemoryFlash {
public:
  MemoryFlash() : Bytes(PD_FLASH_DEVICE_SIZE, PD_FLASH_ERASED_BYTE) {}

  PdFlashDevice Device() { return {this, &MemoryFlash::Read, &MemoryFlash::Write}; }

  // From the write after the first Persisting ones on, nothing reaches the flash.
  void CutPowerAfter(size_t Persisting, CutKind Kind) {
    WritesLeft = Persisting;
    Cut = true;
    Tear = Kind == CutKind::Torn;
  }
  void RestorePower() { Cut = false; }

  // The Number-th write from now (1: the next one) misbehaves.
  void FaultWrite(size_t Number, WriteFault Fault) {
    FaultyWrite = Writes + Number;
    WriteFaultKind = Fault;
  }
  // The first read after the Number-th write from now (0: the next read) misbehaves.
  void FaultReadAfter(size_t Number, ReadFault Fault) {
    FaultyReadAfter = Writes + Number;
    ReadFaultKind = Fault;
    ReadFaultArmed = true;
  }
  // Whether the fault chosen came to pass.
  bool FaultFired = false;

  size_t Writes = 0;
  std::vector<UINT8> Bytes;
  bool FailReads = false;
  // What reaches the flash of a torn write: half a header record.
  static constexpr size_t TornBytes = sizeof(PD_FLASH_REGION_HEADER) / 2;

  UINT8 *Block(UINT32 Index) { return Bytes.data() + size_t{Index} * PD_FLASH_BLOCK_SIZE; }

private:
  static bool Read(VOID *Context, UINT32 Block, VOID *Buffer) {
    auto &Flash = *static_cast<MemoryFlash *>(Context);
    if (Flash.FailReads || Block >= PD_FLASH_BLOCK_COUNT) {
      return false;
    }
    std::memcpy(Buffer, Flash.Block(Block), PD_FLASH_BLOCK_SIZE);
    if (Flash.ReadFaultArmed && Flash.Writes >= Flash.FaultyReadAfter) {
      Flash.ReadFaultArmed = false;
      Flash.FaultFired = true;
      if (Flash.ReadFaultKind == ReadFault::Fails) {
        return false;
      }
      static_cast<UINT8 *>(Buffer)[0] ^= 1;
    }
    return true;
  }

  static bool Write(VOID *Context, UINT32 Block, const VOID *Buffer) {
    auto &Flash = *static_cast<MemoryFlash *>(Context);
    if (Block >= PD_FLASH_BLOCK_COUNT) {
      return false;
    }
    Flash.Writes++;
    if (Flash.Writes == Flash.FaultyWrite) {
      Flash.FaultyWrite = 0;
      Flash.FaultFired = true;
      switch (Flash.WriteFaultKind) {
      case WriteFault::Lost:
        return true;
      case WriteFault::Torn:
        std::memcpy(Flash.Block(Block), Buffer, PD_FLASH_BLOCK_SIZE / 2);
        return true;
      case WriteFault::FailsUnchanged:
        return false;
      case WriteFault::FailsChanged:
        std::memcpy(Flash.Block(Block), Buffer, PD_FLASH_BLOCK_SIZE);
        return false;
      }
    }
    if (Flash.Cut) {
      if (Flash.WritesLeft == 0) {
        // Power is gone: the code goes on, unaware, and nothing more reaches the flash.
        if (Flash.Tear) {
          std::memcpy(Flash.Block(Block), Buffer, TornBytes);
          Flash.Tear = false;
        }
        return true;
      }
      Flash.WritesLeft--;
    }
    std::memcpy(Flash.Block(Block), Buffer, PD_FLASH_BLOCK_SIZE);
    return true;
  }

  bool Cut = false;
  bool Tear = false;
  size_t WritesLeft = 0;
  size_t FaultyWrite = 0;
  WriteFault WriteFaultKind = WriteFault::Lost;
  bool ReadFaultArmed = false;
  size_t FaultyReadAfter = 0;
  ReadFault ReadFaultKind = ReadFault::Fails;
};
