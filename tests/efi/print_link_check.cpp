// Entry of an image that holds only the formatting engine: it must link freestanding, without
// imports. The image is built, never run.
#include "print/print.h"

extern "C" UINTN EFIAPI PrintLinkCheckEntry(VOID *, VOID *) {
  CHAR16 Wide[32];
  CHAR8 Narrow[64];
  const EFI_GUID Guid = {
      0xA75BEEC0, 0xD4FE, 0x42C3, {0xA0, 0x5E, 0xBA, 0xD4, 0xBE, 0xF9, 0x53, 0x07}};
  return WidePrint(Wide, sizeof(Wide), u"%x %S", 0, u"FileName") +
         FormatPrint(Narrow, sizeof(Narrow), 0, "%g %r", &Guid, EFI_ABORTED);
}
