// Runs the engine into a guarded buffer and reports exactly what it stored.
#pragma once

#include "print/print.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline constexpr UINT8 kUntouched = 0xA5;
inline constexpr UINTN kGuardBytes = 16;

template <typename Pointee>
UINT64 Slot(const Pointee *Pointer) {
  return (UINT64)(UINTN)Pointer;
}

// The format in the width that the flags ask for: every 1-byte character zero-extended.
struct FormatText {
  std::string Narrow;
  std::u16string Wide;

  explicit FormatText(const std::string &Text) : Narrow(Text) {
    for (unsigned char Character : Text) {
      Wide.push_back(Character);
    }
  }
  const VOID *For(UINTN Flags) const {
    return (Flags & FMT_UCS2_FORMAT) ? (const VOID *)Wide.c_str() : (const VOID *)Narrow.c_str();
  }
};

// The expected bytes of a 1-byte text in the output width, terminator not included.
inline std::vector<UINT8> OutputBytes(const std::string &Text, UINTN Flags) {
  std::vector<UINT8> Bytes;
  for (unsigned char Character : Text) {
    Bytes.push_back(Character);
    if (Flags & FMT_UCS2_OUTPUT) {
      Bytes.push_back(0);
    }
  }
  return Bytes;
}

struct Rendering {
  UINTN Result = 0;
  std::vector<UINT8> Buffer; // the whole buffer of MaxChars characters, guard bytes after it
};

// Buffer of MaxChars output characters (none: NULL), pre-filled with kUntouched and followed by
// guard bytes.
inline Rendering RenderRaw(UINTN Flags, UINTN MaxChars, const VOID *Format,
                           const std::vector<UINT64> &Slots, bool WithBuffer = true) {
  const UINTN CharSize = (Flags & FMT_UCS2_OUTPUT) ? 2 : 1;
  Rendering Out;
  Out.Buffer.assign(MaxChars * CharSize + kGuardBytes, kUntouched);
  std::vector<UINT64> Arguments = Slots;
  Arguments.push_back(0xDEADBEEFDEADBEEFULL); // a slot the format should never reach
  Out.Result = FormatEngine(WithBuffer ? Out.Buffer.data() : nullptr, MaxChars, Flags, Format,
                            Arguments.data());
  return Out;
}

// Every byte from Offset on still holds the fill pattern.
inline bool UntouchedFrom(const Rendering &Out, UINTN Offset) {
  for (UINTN Index = Offset; Index < Out.Buffer.size(); ++Index) {
    if (Out.Buffer[Index] != kUntouched) {
      return false;
    }
  }
  return true;
}

// Writing call: the text, one terminator in the output width, and nothing changed after it.
inline void ExpectStored(const Rendering &Out, UINTN Flags, const std::string &Expected) {
  const UINTN CharSize = (Flags & FMT_UCS2_OUTPUT) ? 2 : 1;
  std::vector<UINT8> Want = OutputBytes(Expected, Flags);
  Want.insert(Want.end(), CharSize, 0);
  ASSERT_LE(Want.size(), Out.Buffer.size());
  EXPECT_EQ(Out.Result, Expected.size());
  EXPECT_EQ(std::vector<UINT8>(Out.Buffer.begin(), Out.Buffer.begin() + Want.size()), Want);
  EXPECT_TRUE(UntouchedFrom(Out, Want.size())) << "a byte after the terminator changed";
}

inline constexpr UINTN kAllWidths[] = {0, FMT_UCS2_OUTPUT, FMT_UCS2_FORMAT,
                                       FMT_UCS2_FORMAT | FMT_UCS2_OUTPUT};

inline std::string WidthsName(UINTN Flags) {
  return std::string((Flags & FMT_UCS2_FORMAT) ? "2" : "1") + "-byte format, " +
         ((Flags & FMT_UCS2_OUTPUT) ? "2" : "1") + "-byte output";
}

// One case in all four combinations of format and output width: the writing result, and, when
// the text is not cut, the same count from count-only calls with and without a buffer.
inline void ExpectFormat(UINTN MaxChars, const std::string &Format,
                         const std::vector<UINT64> &Slots, const std::string &Expected,
                         bool Cut = false) {
  const FormatText Text(Format);
  for (UINTN Widths : kAllWidths) {
    SCOPED_TRACE("format '" + Format + "' widths " + WidthsName(Widths) + " MaxChars " +
                 std::to_string(MaxChars));
    ExpectStored(RenderRaw(Widths, MaxChars, Text.For(Widths), Slots), Widths, Expected);
    if (!Cut) {
      const UINTN CountFlags = Widths | FMT_COUNT_ONLY;
      EXPECT_EQ(RenderRaw(CountFlags, 0, Text.For(Widths), Slots, false).Result, Expected.size());
      const Rendering Counted = RenderRaw(CountFlags, MaxChars, Text.For(Widths), Slots);
      EXPECT_EQ(Counted.Result, Expected.size());
      EXPECT_TRUE(UntouchedFrom(Counted, 0)) << "count-only mode wrote into the buffer";
    }
  }
}

struct FormatCase {
  std::string Format;
  std::vector<UINT64> Slots;
  std::string Expected;
};

inline void ExpectFormats(const std::vector<FormatCase> &Cases, UINTN MaxChars = 64) {
  for (const FormatCase &Case : Cases) {
    ExpectFormat(MaxChars, Case.Format, Case.Slots, Case.Expected);
  }
}
