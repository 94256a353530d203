// "g", "t" and "r": GUIDs in registry form, times to the minute, status values by name, and how
// their texts take width, precision and the buffer's end.
#include "engine_harness.h"

#include "uefi/time.h"

namespace {

// Slots for "g" and "t" carry the address of a GUID or a time, while "r" carries the status value
// itself. Most cases run through ExpectFormat or ExpectFormats and so cover every width
// combination and the count-only mode; the rest call FormatPrint and WidePrint with real variadic
// arguments. The constants below are shared by the GUID cases and by the entry point test.
const UINT8 CountingGuid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Has bytes of 0x80 and above, which CountingGuid lacks, so a sign-extended byte would show in the
// text.
const UINT8 UpdateProtocolGuid[16] = {0xC0, 0xEE, 0x5B, 0xA7, 0xFE, 0xD4, 0xC3, 0x42,
                                      0xA0, 0x5E, 0xBA, 0xD4, 0xBE, 0xF9, 0x53, 0x07};
// The first three groups are little-endian integers, so bytes 0 to 3 print as 03020100; the last
// eight bytes print in storage order. Since each byte's value is its index, a swapped byte reveals
// where it came from.
const std::string CountingText = "03020100-0504-0706-0809-0A0B0C0D0E0F";

// The text has 36 characters, so width 50 adds 14 blanks. A precision below 36 cuts the text,
// while 40 pads it on the left with four blanks. The "0" flag still fills with blanks. A null GUID
// uses up its slot, which is why the following "%d" finds 5.
TEST(StructuredConversion, Guids) {
  const UINT64 Guid = Slot(CountingGuid);
  ExpectFormats({
      {"%g", {Guid}, CountingText},
      {"%g", {Slot(UpdateProtocolGuid)}, "A75BEEC0-D4FE-42C3-A05E-BAD4BEF95307"},
      {"%g", {0}, "<null guid>"},
      {"%g%d", {0, 5}, "<null guid>5"},
      {"%50g|", {Guid}, std::string(14, ' ') + CountingText + "|"},
      {"%-40g|", {Guid}, CountingText + "    |"},
      {"%*g|", {40, Guid}, "    " + CountingText + "|"},
      {"%10g", {Guid}, CountingText},
      {"%.8g|", {Guid}, "03020100|"},
      {"%.0g|", {Guid}, "|"},
      {"%.40g|", {Guid}, "    " + CountingText + "|"},
      {"%050g|", {Guid}, std::string(14, ' ') + CountingText + "|"},
      {"%G|", {Guid}, "G|"},
  });
  // Sign, blank, separator and "l" change nothing.
  ExpectFormat(160, "%+g|% g|%,g|%lg", {Guid, Guid, Guid, Guid},
               CountingText + "|" + CountingText + "|" + CountingText + "|" + CountingText);
}

// The copy starts one byte into a plain byte array, so the engine may not assume the alignment of
// an EFI_GUID.
TEST(StructuredConversion, GuidsAreReadAtAnyAlignment) {
  UINT8 Unaligned[17];
  std::memcpy(Unaligned + 1, CountingGuid, 16);
  ExpectFormats({{"%g", {Slot(Unaligned + 1)}, CountingText}});
}

// Morning sets seconds and nanoseconds to show that they leave no trace in the text. Two digits,
// or four for the year, are a minimum: Largest needs 22 characters, the longest text these fields
// can give, and out-of-range values print as they are.
TEST(StructuredConversion, Times) {
  EFI_TIME Morning{};
  Morning.Year = 2024;
  Morning.Month = 3;
  Morning.Day = 7;
  Morning.Hour = 9;
  Morning.Minute = 5;
  Morning.Second = 59;
  Morning.Nanosecond = 123;
  EFI_TIME Zero{};
  EFI_TIME Largest{};
  Largest.Year = 65535;
  Largest.Month = Largest.Day = Largest.Hour = Largest.Minute = 255;
  ExpectFormats({
      {"%t", {Slot(&Morning)}, "03/07/2024  09:05"},
      {"%t", {Slot(&Zero)}, "00/00/0000  00:00"},
      {"%t", {Slot(&Largest)}, "255/255/65535  255:255"},
      {"%t", {0}, "<null time>"},
      {"%-20t|", {Slot(&Morning)}, "03/07/2024  09:05   |"},
      {"%.5t|", {Slot(&Morning)}, "03/07|"},
  });
}

// A value without a name prints its low 32 bits as eight hexadecimal digits, so 0x8000000000000022
// loses its error bit in the text. The lookup must still compare the whole value:
// 0xC000000000000001 has the low half of Load Error but is not that status.
TEST(StructuredConversion, StatusNames) {
  const struct {
    UINT64 Status;
    std::string Text;
  } Cases[] = {
      {0, "Success"},
      {1, "Warning Unknown Glyph"},
      {4, "Warning Buffer Too Small"},
      {5, "Warning Stale Data"},
      {6, "00000006"},
      {0x8000000000000001ULL, "Load Error"},
      {0x800000000000000DULL, "Media changed"},
      {0x8000000000000015ULL, "Aborted"},
      {0x800000000000001DULL, "Reserved (29)"},
      {0x8000000000000021ULL, "Compromised Data"},
      {0x8000000000000022ULL, "00000022"},
      {0x8000000000000000ULL, "00000000"},
      {0x1234567890ULL, "34567890"},
      {0xC000000000000001ULL, "00000001"},
      {0x7FFFFFFFFFFFFFFFULL, "FFFFFFFF"},
      {0xFFFFFFFFFFFFFFFFULL, "FFFFFFFF"},
  };
  for (const auto &Case : Cases) {
    ExpectFormat(64, "%r", {Case.Status}, Case.Text);
  }
}

// Every one of the 39 names, checked against the list of UEFI status names.
TEST(StructuredConversion, EveryStatusName) {
  // The order carries the codes: entries 0 to 5 are success and the warnings, and errors start at
  // entry 6 with code 1.
  const char *const Names[] = {"Success",
                               "Warning Unknown Glyph",
                               "Warning Delete Failure",
                               "Warning Write Failure",
                               "Warning Buffer Too Small",
                               "Warning Stale Data",
                               "Load Error",
                               "Invalid Parameter",
                               "Unsupported",
                               "Bad Buffer Size",
                               "Buffer Too Small",
                               "Not Ready",
                               "Device Error",
                               "Write Protected",
                               "Out of Resources",
                               "Volume Corrupt",
                               "Volume Full",
                               "No Media",
                               "Media changed",
                               "Not Found",
                               "Access Denied",
                               "No Response",
                               "No mapping",
                               "Time out",
                               "Not started",
                               "Already started",
                               "Aborted",
                               "ICMP Error",
                               "TFTP Error",
                               "Protocol Error",
                               "Incompatible Version",
                               "Security Violation",
                               "CRC Error",
                               "End of Media",
                               "Reserved (29)",
                               "Reserved (30)",
                               "End of File",
                               "Invalid Language",
                               "Compromised Data"};
  for (UINT64 Entry = 0; Entry < 39; ++Entry) {
    // Entry 6 becomes the error bit with 1, Load Error, and entry 38 the error bit with 33,
    // Compromised Data.
    const UINT64 Status = Entry <= 5 ? Entry : (EFI_ERROR_BIT | (Entry - 5));
    CHAR8 Text[64];
    EXPECT_EQ(FormatPrint(Text, sizeof(Text), 0, "%r", Status), std::strlen(Names[Entry]));
    EXPECT_STREQ(Text, Names[Entry]) << "entry " << Entry;
  }
}

// Names and the hexadecimal fallback take width and precision as strings do: precision 3 keeps
// "Suc", then width 12 adds nine blanks. The "0" flag fills with blanks, and the blank flag adds
// nothing.
TEST(StructuredConversion, StatusFields) {
  ExpectFormats({
      {"%20r|", {EFI_ABORTED}, "             Aborted|"},
      {"%.3r", {EFI_ABORTED}, "Abo"},
      {"%08r", {0}, " Success"},
      {"%-*.*r|", {12, 3, 0}, "Suc         |"},
      {"% 12r|", {6}, "    00000006|"},
      {"%r|%r", {0x8000000000000005ULL, 3}, "Buffer Too Small|Warning Write Failure"},
  });
}

// In the 20-character case one place goes to the terminator, which leaves 19. Cut skips the
// count-only comparison there, since counting would give the full 36.
TEST(StructuredConversion, ThroughBothEntryPoints) {
  CHAR16 Wide[64];
  // 128 is the size of Wide in bytes, but the result counts characters without the terminator: 36
  // + 1 + 11 + 1 + 8 = 57.
  EXPECT_EQ(WidePrint(Wide, 128, u"%g|%t|%r", UpdateProtocolGuid, nullptr, 0x8000000000000022ULL),
            57u);
  EXPECT_EQ(std::u16string(Wide), u"A75BEEC0-D4FE-42C3-A05E-BAD4BEF95307|<null time>|00000022");

  // Cut by the buffer after 19 characters.
  ExpectFormat(20, "%g", {Slot(CountingGuid)}, CountingText.substr(0, 19), /*Cut=*/true);

  // Count-only still renders into the activation's own scratch text.
  EXPECT_EQ(FormatPrint(nullptr, 0, FMT_COUNT_ONLY, "%g", CountingGuid), 36u);
  // nullptr is passed through the variadic call as a pointer, where a plain 0 would be an int.
  EXPECT_EQ(FormatPrint(nullptr, 0, FMT_COUNT_ONLY, "%g", nullptr), 11u);

  // FormatPrint adds no check of its own.
  CHAR8 Narrow[8] = "xxxxxxx";
  // A capacity above FORMAT_MAX_LENGTH must be refused before the first store: the result is 0 and
  // not even a terminator is written. Narrow really holds eight characters, so a call that went
  // ahead would overrun it.
  EXPECT_EQ(FormatPrint(Narrow, FORMAT_MAX_LENGTH + 1, 0, "%g", CountingGuid), 0u);
  EXPECT_STREQ(Narrow, "xxxxxxx");
}

} // namespace
