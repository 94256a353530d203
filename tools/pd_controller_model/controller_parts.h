// What the model's own files share: the controller's reset and clock, its commands, its flash and
// the times of the flash. The model's users need only controller_model.h.
#pragma once

#include "tools/pd_controller_model/controller_model.h"

// No address given by FLad (or forgotten by a reset), and no sector open.
inline constexpr UINT32 PD_MODEL_NONE = PD_FLASH_REGION_UNKNOWN;

// The first byte that no command erases or writes: the identification block, which the platform
// writes when the flash is made.
inline constexpr UINT32 PD_MODEL_PROTECTED_START =
    PD_FLASH_IDENTIFICATION_BLOCK * PD_FLASH_BLOCK_SIZE;

// Time passes to Time: a command whose time has passed answers.
void PdModelAdvanceTo(PdControllerModel &Model, UINT64 Time);
// Whether the controller acknowledges its address now.
bool PdModelAnswers(const PdControllerModel &Model);
// The controller resets: it forgets the command, the address and the open sector, is silent for a
// moment and boots by the rule.
void PdModelRestart(PdControllerModel &Model);

// CMD1 was written with Command (not 0) while no command ran: the command starts now.
void PdModelStartCommand(PdControllerModel &Model, UINT32 Command);
// Writes the open sector to the flash whole and closes it. False when the flash failed.
bool PdModelFlushOpenSector(PdControllerModel &Model);
// Reads Length bytes of the flash from Address, across blocks. False when they lie outside the
// flash or the flash failed.
bool PdModelReadFlash(PdControllerModel &Model, UINT32 Address, VOID *Buffer, UINT32 Length);

// The flash's time to read Bytes, and to program Bytes (their share of a page's time).
UINT64 PdModelReadNanoseconds(const PdModelTiming &Timing, UINT64 Bytes);
UINT64 PdModelProgramNanoseconds(const PdModelTiming &Timing, UINT64 Bytes);

// Little-endian words, as the controller's registers and command data hold them.
inline UINT32 PdModelGetWord(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | (UINT32)Bytes[1] << 8 | (UINT32)Bytes[2] << 16 | (UINT32)Bytes[3] << 24;
}
inline void PdModelPutWord(UINT8 *Bytes, UINT32 Value) {
  Bytes[0] = (UINT8)Value;
  Bytes[1] = (UINT8)(Value >> 8);
  Bytes[2] = (UINT8)(Value >> 16);
  Bytes[3] = (UINT8)(Value >> 24);
}
