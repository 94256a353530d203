// Prints the engine's rendering of a few sample formats: what the driver's texts and the
// structured conversions look like.
#include "print/print.h"
#include "uefi/time.h"

#include <cstdio>

// Renders one wide text and then a table of single formats into the same narrow buffer, printing
// each result before the next overwrites it. Nothing is compared, so the output is for reading.
int main() {
  const EFI_GUID UpdateProtocol = {
      0xA75BEEC0, 0xD4FE, 0x42C3, {0xA0, 0x5E, 0xBA, 0xD4, 0xBE, 0xF9, 0x53, 0x07}};
  EFI_TIME Time{};
  Time.Year = 2026;
  Time.Month = 12;
  Time.Day = 15;
  Time.Hour = 9;
  Time.Minute = 30;

  CHAR16 Wide[80];
  WidePrint(Wide, sizeof(Wide), u"TI PD : %S, skip update due to FW version is the same",
            u"FileName");
  CHAR8 Narrow[96];
  // The C library's %s takes char text, so the CHAR16 result is narrowed here first.
  FormatPrint(Narrow, sizeof(Narrow), 0, "%s", Wide);
  std::printf("%s\n", Narrow);

  const struct {
    const char *Format;
    UINT64 Argument;
  } Samples[] = {
      {"[%g]", (UINT64)(UINTN)&UpdateProtocol},
      {"[%t]", (UINT64)(UINTN)&Time},
      {"[%r] [%-12r|", EFI_ABORTED},
      {"[%,d]", 1234567},
      {"[%+08.3d]", (UINT64)-42},
      {"[%08X] [%p]", 0xBEEF},
      {"[%-10a|", (UINT64)(UINTN) "TI PD"},
  };
  for (const auto &Sample : Samples) {
    // The argument goes in twice because "[%r] [%-12r|" and "[%08X] [%p]" each consume two; the
    // other formats use only the first.
    FormatPrint(Narrow, sizeof(Narrow), 0, Sample.Format, Sample.Argument, Sample.Argument);
    std::printf("%-14s -> %s\n", Sample.Format, Narrow);
  }
  return 0;
}
