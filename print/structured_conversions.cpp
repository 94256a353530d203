#include "print/structured_conversions.h"

#include "print/numeric_conversion.h"
#include "print/print.h"
#include "print/status_name_table.h"
#include "print/value_text_bounds.h"

// Records are read byte by byte, little-endian, so that no alignment of the caller's record is
// assumed.
static UINT32 ReadLittleEndian(const UINT8 *Bytes, UINTN Size) {
  UINT32 Value = 0;
  for (UINTN Index = Size; Index-- > 0;) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

// The registry form shows Data1, Data2 and Data3 as little-endian numbers and the eight bytes of
// Data4 in their order: this is the record's byte for each pair of digits.
static constexpr UINT8 GuidTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

// Two digits per byte, a "-" before bytes 4, 6, 8 and 10, and the terminator.
static_assert(sizeof(GuidTextOrder) * 2 + 4 + 1 <= VALUE_TEXT_SIZE, "%g");

void ConvertGuid(DirectiveState &State, UINT64 Slot, CHAR8 *ValueText) {
  const UINT8 *Guid = (const UINT8 *)(UINTN)Slot;
  if (Guid == nullptr) {
    State.ArgumentText = "<null guid>";
    return;
  }
  // Five groups of 8, 4, 4, 4 and 12 upper-case digits, every group zero-filled to its width:
  // 36 characters. Written straight into ValueText; no field needs the engine's own parsing.
  CHAR8 *Text = ValueText;
  for (UINTN Index = 0; Index < 16; ++Index) {
    if (Index == 4 || Index == 6 || Index == 8 || Index == 10) {
      *Text++ = '-';
    }
    const UINT8 Byte = Guid[GuidTextOrder[Index]];
    *Text++ = DigitAlphabet[Byte >> 4];
    *Text++ = DigitAlphabet[Byte & 0xF];
  }
  *Text = 0;
  State.ArgumentText = ValueText;
}

// Day, month, year, hour and minute; every field is as wide as its largest value needs.
static constexpr CHAR8 TimeFormat[] = "%02d/%02d/%04d  %02d:%02d";
static constexpr UINT64 TimeFieldsWidest[] = {0xFF, 0xFF, 0xFFFF, 0xFF, 0xFF};
static_assert(LongestRendering(TimeFormat, TimeFieldsWidest) + 1 <= VALUE_TEXT_SIZE, "%t");

void ConvertTime(DirectiveState &State, UINT64 Slot, CHAR8 *ValueText) {
  const UINT8 *Time = (const UINT8 *)(UINTN)Slot;
  if (Time == nullptr) {
    State.ArgumentText = "<null time>";
    return;
  }
  // Year, Month, Day, Hour and Minute: the first six bytes. The values are not validated.
  FormatPrint(ValueText, VALUE_TEXT_SIZE, 0, TimeFormat, (UINT32)Time[2], (UINT32)Time[3],
              ReadLittleEndian(Time, 2), (UINT32)Time[4], (UINT32)Time[5]);
  State.ArgumentText = ValueText;
}

// A status without a name: its low 32 bits.
static constexpr CHAR8 UnnamedStatusFormat[] = "%08X";
static constexpr UINT64 UnnamedStatusWidest[] = {0xFFFFFFFF};
static_assert(LongestRendering(UnnamedStatusFormat, UnnamedStatusWidest) + 1 <= VALUE_TEXT_SIZE,
              "%r");

void ConvertStatus(DirectiveState &State, UINT64 Slot, CHAR8 *ValueText) {
  const EFI_STATUS Status = Slot;
  if (EfiIsError(Status)) {
    const UINT64 Code = Status & ~EFI_ERROR_BIT;
    if (Code - 1 <= 32) { // 1 to 33; 0 wraps to the largest value
      State.ArgumentText = StatusName(Code + 5);
      return;
    }
  } else if (Status <= 5) {
    State.ArgumentText = StatusName(Status);
    return;
  }
  // No name: the low 32 bits as eight hexadecimal digits.
  FormatPrint(ValueText, VALUE_TEXT_SIZE, 0, UnnamedStatusFormat, Status);
  State.ArgumentText = ValueText;
}
