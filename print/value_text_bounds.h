// The longest texts that the conversions render into ValueText, worked out by the compiler, so
// that each conversion can check at compile time that its longest text fits VALUE_TEXT_SIZE.
#pragma once

#include "print/format_flags.h"

// Digits of Value in Radix, at least one.
constexpr UINTN DigitCount(UINT64 Value, UINT64 Radix) {
  UINTN Digits = 1;
  for (; Value >= Radix; Value /= Radix) {
    ++Digits;
  }
  return Digits;
}

// Digits of Value in decimal with a "," before every group of three but the leading one.
constexpr UINTN GroupedDigitCount(UINT64 Value) {
  const UINTN Digits = DigitCount(Value, 10);
  return Digits + (Digits - 1) / 3;
}

// Characters that Format gives, terminator not included, when each of its directives renders the
// value at the same place in Widest. Format holds plain characters and directives of the form
// "%", an optional "0" and width, and "d", "x" or "X"; the width is a minimum.
constexpr UINTN LongestRendering(const CHAR8 *Format, const UINT64 *Widest) {
  UINTN Length = 0;
  for (; *Format != 0; ++Format) {
    if (*Format != '%') {
      ++Length;
      continue;
    }
    UINTN Width = 0;
    for (++Format; *Format >= '0' && *Format <= '9'; ++Format) {
      Width = Width * 10 + (UINTN)(*Format - '0');
    }
    const UINTN Digits = DigitCount(*Widest++, *Format == 'd' ? 10 : 16);
    Length += Digits > Width ? Digits : Width;
  }
  return Length;
}
