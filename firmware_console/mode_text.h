// A PD controller's MODE register ("APP ", "BOOT", ...) as the console prints it: its four
// characters, anything unprintable as '?'.
#pragma once

#include "pd_host_interface/host_interface_registers.h"

struct PdModeText {
  CHAR8 Text[PD_REG_MODE_BYTES + 1];
};

inline PdModeText PdModeTextOf(UINT32 Mode) {
  PdModeText Shown{};
  for (UINT32 Index = 0; Index < PD_REG_MODE_BYTES; Index++) {
    const CHAR8 Character = (CHAR8)(Mode >> (8 * Index));
    Shown.Text[Index] = Character >= 0x20 && Character < 0x7F ? Character : '?';
  }
  return Shown;
}
