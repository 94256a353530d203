// The two memory routines that the compiler may call on its own in a freestanding image (for
// struct copies and zeroing). Only the firmware image links this file; the host build uses its
// C library's.
#include "uefi/base_types.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, UINTN Size) {
  UINT8 *To = (UINT8 *)Destination;
  const UINT8 *From = (const UINT8 *)Source;
  while (Size-- != 0) {
    *To++ = *From++;
  }
  return Destination;
}

void *memset(void *Destination, int Value, UINTN Size) {
  UINT8 *To = (UINT8 *)Destination;
  while (Size-- != 0) {
    *To++ = (UINT8)Value;
  }
  return Destination;
}

} // extern "C"
