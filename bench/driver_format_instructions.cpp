// The driver's three texts, each rendered by a function of its own so that callgrind can count the
// instructions of one of them alone (--toggle-collect=<function>). A count of instructions does
// not drift with the machine's load, unlike a time.
//
// Usage: driver_format_instructions [calls]: renders each text that many times (default 1000) and
// prints each text once.
#include "print/print.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {

// Each renders into its field of the driver's records: Description (160 bytes) and the version
// text buffer (64 bytes).
__attribute__((noinline)) UINTN RenderFirmwareName(CHAR16 *Description) {
  return WidePrint(Description, 160, u"FW Name : %S", u"FileName");
}

__attribute__((noinline)) UINTN RenderSkipMessage(CHAR16 *Description) {
  return WidePrint(Description, 160, u"TI PD : %S, skip update due to FW version is the same",
                   u"FileName");
}

__attribute__((noinline)) UINTN RenderVersionText(CHAR16 *VersionText) {
  return WidePrint(VersionText, 64, u"%x", 0);
}

} // extern "C"

static std::string Narrowed(const CHAR16 *Text) {
  std::string Narrow;
  for (; *Text != 0; ++Text) {
    Narrow.push_back((char)*Text);
  }
  return Narrow;
}

int main(int argc, char **argv) {
  const long Calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  CHAR16 Description[80];
  CHAR16 VersionText[32];
  UINTN Characters = 0;
  for (long Call = 0; Call < Calls; ++Call) {
    Characters += RenderFirmwareName(Description);
  }
  std::printf("RenderFirmwareName: '%s'\n", Narrowed(Description).c_str());
  for (long Call = 0; Call < Calls; ++Call) {
    Characters += RenderSkipMessage(Description);
  }
  std::printf("RenderSkipMessage: '%s'\n", Narrowed(Description).c_str());
  for (long Call = 0; Call < Calls; ++Call) {
    Characters += RenderVersionText(VersionText);
  }
  std::printf("RenderVersionText: '%s'\n", Narrowed(VersionText).c_str());
  std::printf("%ld calls each, %lu characters in all\n", Calls, (unsigned long)Characters);
  return 0;
}
