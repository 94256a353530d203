#include "print/numeric_conversion.h"

#include "print/value_text_bounds.h"

const CHAR8 DigitAlphabet[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

static UINTN LetterFlags(UINTN Flags, UINTN Letter) {
  switch (Letter) {
  case 'u':
    return (Flags | FMT_UNSIGNED) & ~FMT_SIGN_PLUS;
  case 'x':
    return Flags | FMT_HEX;
  case 'X':
    return Flags | FMT_HEX | FMT_ZERO_FILL;
  case 'p':
    return (Flags & ~(FMT_SIGN_PLUS | FMT_SIGN_BLANK)) | FMT_64BIT | FMT_ZERO_FILL | FMT_HEX;
  default: // 'd'
    return Flags;
  }
}

// Digits are written backwards, ending at End; returns the most significant one.
static CHAR8 *RenderHex(CHAR8 *End, UINT64 Value) {
  CHAR8 *Cursor = End;
  do {
    *--Cursor = DigitAlphabet[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  return Cursor;
}

// "00" to "99": decimal digits go out two at a time, one division by 100 for each pair. Built at
// compile time; hexadecimal digits keep coming from DigitAlphabet alone.
struct DECIMAL_PAIRS {
  CHAR8 Digits[200];
};

static constexpr DECIMAL_PAIRS MakeDecimalPairs() {
  DECIMAL_PAIRS Pairs = {};
  for (UINTN Pair = 0; Pair < 100; ++Pair) {
    Pairs.Digits[2 * Pair] = (CHAR8)('0' + Pair / 10);
    Pairs.Digits[2 * Pair + 1] = (CHAR8)('0' + Pair % 10);
  }
  return Pairs;
}

static constexpr DECIMAL_PAIRS DecimalPairs = MakeDecimalPairs();

static CHAR8 *RenderDecimal(CHAR8 *End, UINT64 Value) {
  CHAR8 *Cursor = End;
  for (; Value >= 100; Value /= 100) {
    Cursor -= 2;
    __builtin_memcpy(Cursor, &DecimalPairs.Digits[2 * (Value % 100)], 2);
  }
  if (Value >= 10) {
    Cursor -= 2;
    __builtin_memcpy(Cursor, &DecimalPairs.Digits[2 * Value], 2);
  } else {
    *--Cursor = DigitAlphabet[Value];
  }
  return Cursor;
}

// A "," before every group of three digits but the leading one.
static CHAR8 *RenderGroupedDecimal(CHAR8 *End, UINT64 Value) {
  CHAR8 *Cursor = End;
  UINTN GroupLeft = 3; // digits still to go before the next ","
  do {
    if (GroupLeft == 0) {
      *--Cursor = ',';
      GroupLeft = 3;
    }
    --GroupLeft;
    *--Cursor = DigitAlphabet[Value % 10];
    Value /= 10;
  } while (Value != 0);
  return Cursor;
}

// The digits go into the tail of ValueText without a terminator; the sign is not among them. The
// longest: all 64 bits in hexadecimal, and the largest magnitude in decimal, grouped or not.
static_assert(DigitCount(~0ULL, 16) <= VALUE_TEXT_SIZE, "%lx");
static_assert(DigitCount(~0ULL, 10) <= VALUE_TEXT_SIZE, "%lu");
static_assert(GroupedDigitCount(~0ULL) <= VALUE_TEXT_SIZE, "%,lu");

void ConvertNumber(DirectiveState &State, UINTN Letter, UINT64 Slot, CHAR8 *ValueText) {
  UINTN Flags = LetterFlags(State.Flags, Letter);
  // Without "l" the slot's low 32 bits are a signed 32-bit value.
  UINT64 Value = (Flags & FMT_64BIT) ? Slot : (UINT64)(INT64)(INT32)(UINT32)Slot;
  CHAR8 Sign = (Flags & FMT_SIGN_PLUS) ? '+' : (Flags & FMT_SIGN_BLANK) ? ' ' : 0;
  const bool Hex = (Flags & FMT_HEX) != 0;
  const bool Grouped = !Hex && (Flags & FMT_THOUSANDS) != 0;

  if (Hex) {
    if ((Flags & FMT_64BIT) == 0) {
      Value = (UINT32)Value;
    }
  } else {
    if (Grouped) {
      // A grouped number is never zero-filled, and a precision given has no effect on it.
      Flags &= ~FMT_ZERO_FILL;
      State.Precision = 1;
    }
    if ((INT64)Value < 0 && (Flags & FMT_UNSIGNED) == 0) {
      Sign = '-';
      Value = 0 - Value; // 2^63 stays 2^63 as a magnitude
    } else if ((Flags & FMT_UNSIGNED) != 0 && (Flags & FMT_64BIT) == 0) {
      Value = (UINT32)Value;
    }
  }

  CHAR8 *const End = ValueText + VALUE_TEXT_SIZE;
  CHAR8 *Digits = End;
  if (Value != 0 || State.Precision != 0) {
    Digits = Hex ? RenderHex(End, Value)
                 : (Grouped ? RenderGroupedDecimal(End, Value) : RenderDecimal(End, Value));
  }
  State.ArgumentLength = (UINTN)(End - Digits);
  if (Sign != 0) {
    // The sign has its place in both, so that a precision still counts digits only.
    State.ArgumentLength += 1;
    State.Precision += 1;
  }
  State.SignPrefix = Sign;
  State.NumericField = TRUE;
  State.ArgumentText = Digits;
  Flags |= FMT_REVERSED_ARGUMENT;
  if ((Flags & (FMT_ZERO_FILL | FMT_LEFT_ALIGN | FMT_HAS_WIDTH | FMT_HAS_PRECISION)) ==
      (FMT_ZERO_FILL | FMT_HAS_WIDTH)) {
    State.Precision = State.Width; // zeros to the width; the sign is part of it
  }
  State.Flags = Flags;
}
