// Plain text, line ends, directive parsing, strings, characters and the buffer rules of the
// engine, each case run in all four combinations of format and output width.
#include "engine_harness.h"

namespace {

const std::string CRLF = "\r\n";

TEST(EngineCore, PlainTextAndOtherConversionCharacters) {
  ExpectFormats({
      {"abc", {}, "abc"},
      {"", {}, ""},
      {"%%", {}, "%"},
      {"%5%|", {}, "    %|"},
      {"%-5%|", {}, "%    |"},
      {"%q", {}, "q"},
      {"%5q|", {}, "    q|"},
      {"%.0q|", {}, "|"},
      {"%#x", {5}, "#x"}, // "#" is the conversion; "x" is plain, no slot taken
      {"%D%U%C%A%P%G%T%R%h%i%e", {}, "DUCAPGTRhie"},
      {"%lq", {}, "q"},
  });
}

TEST(EngineCore, FormatEndingInsideADirective) {
  ExpectFormats({
      {"abc%", {}, "abc"},
      {"abc%5", {}, "abc     "},
      {"abc%-5", {}, "abc     "},
      {"abc%-", {}, "abc"},
      {"%-5", {}, "     "},
      {"%5.", {}, "     "},
      {"%.5", {}, ""},
      {"%l", {}, ""},
      {"%ll|", {}, "|"},
  });
}

TEST(EngineCore, LineEndsBecomeCrLf) {
  ExpectFormats({
      {"a\nb", {}, "a" + CRLF + "b"},
      {"a\r\nb", {}, "a" + CRLF + "b"},
      {"a\n\rb", {}, "a" + CRLF + "b"},
      {"a\rb", {}, "a\rb"},
      {"a\n", {}, "a" + CRLF},
      {"\n\n", {}, CRLF + CRLF},
      {"\r\r\n", {}, "\r" + CRLF},
      {"%\n", {}, CRLF},
      {"%\r\n", {}, CRLF},
      {"%\n\r", {}, CRLF},
      {"%5\n|", {}, "   " + CRLF + "|"},
      {"%-5\r\n|", {}, CRLF + "   |"},
      {"%5\r|", {}, "    \r|"},
      {"%.1\n|", {}, "\r|"},
  });
}

TEST(EngineCore, NarrowAndWideStrings) {
  ExpectFormats({
      {"%a", {Slot("hi")}, "hi"},
      {"%5a|", {Slot("hi")}, "   hi|"},
      {"%-5a|", {Slot("hi")}, "hi   |"},
      {"%.1a", {Slot("hi")}, "h"},
      {"%.0a|", {Slot("hi")}, "|"},
      {"%.5a|", {Slot("hi")}, "   hi|"},
      {"%-8.5a|", {Slot("hi")}, "   hi   |"},
      {"%5.2a|", {Slot("hello")}, "   he|"},
      {"%-5.2a|", {Slot("hello")}, "he   |"},
      {"%2a|", {Slot("hello")}, "hello|"},
      {"%a|", {Slot("")}, "|"},
      {"%a", {0}, "<null string>"},
      {"%s", {0}, "<null string>"},
      {"%10a|", {0}, "<null string>|"},
      {"%.3s|", {0}, "<nu|"},
      {"%s", {Slot(u"hi")}, "hi"},
      {"%S", {Slot(u"hi")}, "hi"},
      {"%.1s", {Slot(u"hi")}, "h"},
      {"%.s|", {Slot(u"hi")}, "h|"},
      {"%5.s|", {Slot(u"hi")}, "    h|"},
      {"%.*s|", {1, Slot(u"hi")}, "h|"},
      {"%*s|", {3, Slot(u"ab")}, " ab|"},
      {"%.*a|", {~0ULL, Slot("abc")}, "abc|"}, // a precision fill below zero adds nothing
      {"%s%a%S", {Slot(u"x"), Slot("y"), Slot(u"z")}, "xyz"},
  });
}

TEST(EngineCore, Characters) {
  ExpectFormats({
      {"%c", {65}, "A"},
      {"%5c|", {65}, "    A|"},
      {"%-5c|", {65}, "A    |"},
      {"%c|", {0}, " |"},
      {"%.0c|", {65}, "|"},
      {"%.3c|", {65}, "  A|"},
      {"%c%c", {0x10041, 0x42}, "AB"}, // only the low 16 bits are read
  });
}

TEST(EngineCore, DirectiveCharactersInAnyOrder) {
  ExpectFormats({
      {"%5-d|", {1}, "1    |"},
      {"%.5.2d|", {1}, "01|"},
      {"%*5d|", {9, 1}, "    1|"},
      {"%5*d|", {9, 1}, "        1|"},
      {"%*d|", {0xFFFFFFFFFFFFFFFBULL, 42}, "42|"}, // no negative width: a huge one adds nothing
      {"%-*d|", {5, 42}, "42   |"},
      {"%18446744073709551621d|", {7}, "    7|"}, // width digits wrap modulo 2^64
  });
}

// A "0" always begins a number: before any "." it also sets zero fill, and the number it begins,
// 0 for a lone "0", is a width that replaces any earlier one.
TEST(EngineCore, AZeroAlwaysBeginsANumber) {
  ExpectFormats({
      {"%*0d|", {5, 42}, "42|"},
      {"%5-0d|", {42}, "42|"},
      {"%5 0d|", {42}, " 42|"},
      {"%*0x|", {8, 255}, "FF|"},
      {"%*0a|", {6, Slot("ab")}, "ab|"},
      {"%0*d|", {5, 42}, "00042|"}, // a later width replaces the "0"'s
      {"%.0d|", {0}, "|"},          // after ".", a precision of 0 and no zero fill
  });
}

TEST(EngineCore, CallerBitsOtherThanTheThreeHaveNoEffect) {
  for (UINTN Stray : {0x1ULL, 0x2ULL, 0x20ULL, 0x8ULL, 0x400ULL, 0x1000ULL, 0x4000ULL}) {
    SCOPED_TRACE(Stray);
    ExpectStored(RenderRaw(Stray, 64, "%5d|", {42}), 0, "   42|");
    ExpectStored(RenderRaw(Stray, 64, "%d", {1234567}), 0, "1234567");
    ExpectStored(RenderRaw(Stray, 64, "%a", {Slot("hi")}), 0, "hi");
  }
}

// A full buffer cuts anywhere, even inside a number or between CR and LF; the terminator keeps
// the last slot.
TEST(EngineCore, SmallBuffersCutTheText) {
  const struct {
    UINTN MaxChars;
    std::string Format;
    std::vector<UINT64> Slots;
    std::string Expected;
  } Cases[] = {
      {5, "abcdefgh", {}, "abcd"},
      {1, "abc", {}, ""},
      {4, "%d", {123456}, "123"},
      {4, "%5d", {1}, "   "},
      {6, "%,d", {1234567}, "1,234"},
      {8, "%,d", {1234567}, "1,234,5"},
      {3, "a\nb", {}, "a\r"},
      {3, "%+d", {5}, "+5"},
      {2, "%+d", {5}, "+"},
      // The width fill ends exactly at the last slot: the sign after it must not take that slot.
      {3, "%+5d", {42}, "  "},
      {3, "% 5d", {42}, "  "},
      {2, "%4d", {(UINT64)-7}, " "},
      {4, "%-6d", {5}, "5  "},
      {3, "%05d", {5}, "00"},
      {6, "%-+5d|", {(UINT64)-3}, "-3   "},
      {7, "%-+5d|", {(UINT64)-3}, "-3   |"},
      {4, "ab%s", {Slot(u"xyz")}, "abx"},
      {3, "%5a", {Slot("hi")}, "  "},
  };
  for (const auto &Case : Cases) {
    ExpectFormat(Case.MaxChars, Case.Format, Case.Slots, Case.Expected, /*Cut=*/true);
  }
}

TEST(EngineCore, RejectedCallsWriteNothing) {
  const std::vector<UINT64> NoSlots;
  const struct {
    const char *Why;
    UINTN Flags;
    UINTN MaxChars;
    bool WithBuffer;
    bool WithFormat;
  } Cases[] = {
      {"capacity 0 outside count-only mode", 0, 0, true, true},
      {"NULL buffer outside count-only mode", 0, 10, false, true},
      {"NULL format", 0, 10, true, false},
      {"NULL format, count-only", FMT_COUNT_ONLY, 0, false, false},
      {"capacity above the limit", 0, FORMAT_MAX_LENGTH + 1, true, true},
      {"capacity above the limit, count-only", FMT_COUNT_ONLY, FORMAT_MAX_LENGTH + 1, true, true},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // Only a small part of a huge capacity is really there; a rejected call touches none of it.
    const UINTN Allocated = Case.MaxChars > 64 ? 64 : Case.MaxChars;
    std::vector<UINT8> Buffer(Allocated + kGuardBytes, kUntouched);
    const UINT64 Slots[] = {0};
    EXPECT_EQ(FormatEngine(Case.WithBuffer ? Buffer.data() : nullptr, Case.MaxChars, Case.Flags,
                           Case.WithFormat ? "abc" : nullptr, Slots),
              0u);
    EXPECT_EQ(Buffer, std::vector<UINT8>(Allocated + kGuardBytes, kUntouched));
  }
}

TEST(EngineCore, CapacityAndFormatLengthLimits) {
  std::vector<UINT8> Buffer(FORMAT_MAX_LENGTH, kUntouched);
  const UINT64 Slots[] = {0};
  EXPECT_EQ(FormatEngine(Buffer.data(), FORMAT_MAX_LENGTH, 0, "abc", Slots), 3u);

  std::string Longest(FORMAT_MAX_LENGTH, 'x');
  EXPECT_EQ(FormatEngine(Buffer.data(), FORMAT_MAX_LENGTH, 0, Longest.c_str(), Slots),
            FORMAT_MAX_LENGTH - 1);
  EXPECT_EQ(FormatEngine(nullptr, 0, FMT_COUNT_ONLY, Longest.c_str(), Slots), FORMAT_MAX_LENGTH);

  std::u16string WideTooLong(FORMAT_MAX_LENGTH + 1, u'x');
  std::vector<UINT8> Small(8, kUntouched);
  EXPECT_EQ(FormatEngine(Small.data(), 4, FMT_UCS2_FORMAT, WideTooLong.c_str(), Slots), 0u);
  EXPECT_EQ(Small, std::vector<UINT8>(8, kUntouched));
  std::string TooLong(FORMAT_MAX_LENGTH + 1, 'x');
  EXPECT_EQ(FormatEngine(nullptr, 0, FMT_COUNT_ONLY, TooLong.c_str(), Slots), 0u);

  // The limit counts the whole format, not only the plain text at its start.
  const UINT64 Five[] = {5};
  const std::string Fits = std::string(FORMAT_MAX_LENGTH - 2, 'x') + "%d";
  EXPECT_EQ(FormatEngine(nullptr, 0, FMT_COUNT_ONLY, Fits.c_str(), Five), FORMAT_MAX_LENGTH - 1);
  const std::string Over = std::string(FORMAT_MAX_LENGTH - 1, 'x') + "%d";
  EXPECT_EQ(FormatEngine(nullptr, 0, FMT_COUNT_ONLY, Over.c_str(), Five), 0u);
}

TEST(EngineCore, CountOnlyMode) {
  // The whole format is counted, whatever the capacity, except that a capacity of 1 stops at once.
  const std::vector<UINT64> Seven = {7};
  EXPECT_EQ(RenderRaw(FMT_COUNT_ONLY, 0, "abc%5d", Seven, false).Result, 8u);
  EXPECT_EQ(RenderRaw(FMT_COUNT_ONLY, 0, "abc%5d", Seven, true).Result, 8u);
  const Rendering Small = RenderRaw(FMT_COUNT_ONLY, 3, "abc%5d", Seven);
  EXPECT_EQ(Small.Result, 8u);
  EXPECT_TRUE(UntouchedFrom(Small, 0));
  EXPECT_EQ(RenderRaw(FMT_COUNT_ONLY, 1, "abc", {}).Result, 0u);
  EXPECT_EQ(RenderRaw(FMT_COUNT_ONLY, 2, "abc", {}).Result, 3u);
  EXPECT_EQ(RenderRaw(FMT_COUNT_ONLY, 5, "abc", {}, false).Result, 3u);
  // Counting never looks at the buffer's address, not even one at the top of the address space.
  const UINT64 Slots[] = {7};
  for (const UINTN Capacity : {0, 5}) {
    EXPECT_EQ(FormatEngine((VOID *)~(UINTN)0, Capacity, FMT_COUNT_ONLY, "abc%5d", Slots), 8u)
        << "capacity " << Capacity;
  }
  // Characters, not bytes, in 2-byte output.
  EXPECT_EQ(RenderRaw(FMT_CALLER_FLAGS, 0, u"ab%d", {5}, false).Result, 3u);
}

// Widths and precisions near 2^63 return at once: counted exactly while the count stays below
// 2^64, stored up to a full buffer.
TEST(EngineCore, HugeWidthsAndPrecisions) {
  const UINT64 Huge = 1ULL << 62;
  EXPECT_EQ(RenderRaw(FMT_COUNT_ONLY, 0, "%*d", {Huge, 5}, false).Result, Huge);
  EXPECT_EQ(RenderRaw(FMT_COUNT_ONLY, 0, "%.*d", {Huge, 5}, false).Result, Huge);
  EXPECT_EQ(RenderRaw(FMT_COUNT_ONLY, 0, "%-*a|", {Huge, Slot("ab")}, false).Result, Huge + 1);
  EXPECT_EQ(RenderRaw(FMT_COUNT_ONLY, 0, "%*d", {(1ULL << 63) - 1, 5}, false).Result,
            (1ULL << 63) - 1);
  ExpectFormat(6, "%*d", {Huge, 5}, "     ", /*Cut=*/true);
  ExpectFormat(6, "%.*x", {Huge, 5}, "00000", /*Cut=*/true);
  ExpectFormat(6, "%-*c|", {Huge, 'A'}, "A    ", /*Cut=*/true);
}

// Fields whose lengths add up to 2^64 or more: the count stops at the largest UINTN, whatever
// comes after it (fills, copies, signs, plain text, line ends), and a writing call fills its
// buffer as with any text longer than it.
TEST(EngineCore, CountsOfTwoToTheSixtyFourAndMoreStopAtTheLargest) {
  const UINT64 Half = 1ULL << 63;
  const UINT64 Largest = ~0ULL;
  const struct {
    const char *Format;
    std::vector<UINT64> Slots;
    const char *Stored; // in 16 characters
  } Cases[] = {
      // Two fields of 2^63 each and a third of 5: the sum wrapped to 5.
      {"%*c%*c%*c", {Half, 'A', Half, 'B', 5, 'C'}, "               "},
      // The width fill of 2^63 - 1, the text fill of 2^63 - 7 and the 8 digits of a nameless
      // status: 2^64 exactly, which wrapped to 0.
      {"%*.*r", {0, Half + 1, 0xFFFFFFFFFFFFFFE0ULL}, "               "},
      // The largest count reached by the fill, then one copied character, a sign and zeros.
      {"%*c%*c%+.3d", {Half, 'A', Half - 1, 'B', 5}, "               "},
      {"%-*c%*cab\n%x", {Half, 'A', Half, 'B', 0x2A}, "A              "},
      {"%-*a%-*a%-*a", {Half, Slot("xy"), Half, Slot("z"), 3, Slot("")}, "xy             "},
      {"%*s%*s%s", {Half, Slot(u"ab"), Half, Slot(u"cd"), Slot(u"tail")}, "               "},
  };
  for (const auto &Case : Cases) {
    const FormatText Text(Case.Format);
    for (UINTN Widths : kAllWidths) {
      SCOPED_TRACE(std::string("format '") + Case.Format + "' widths " + WidthsName(Widths));
      EXPECT_EQ(RenderRaw(Widths | FMT_COUNT_ONLY, 0, Text.For(Widths), Case.Slots, false).Result,
                Largest);
      EXPECT_EQ(RenderRaw(Widths | FMT_COUNT_ONLY, 16, Text.For(Widths), Case.Slots).Result,
                Largest);
      ExpectStored(RenderRaw(Widths, 16, Text.For(Widths), Case.Slots), Widths, Case.Stored);
    }
  }
}

TEST(EngineCore, MixedCharacterWidths) {
  // 1-byte format, 2-byte output: every character gets a high byte of 0.
  const Rendering Widened = RenderRaw(FMT_UCS2_OUTPUT, 8, "ab%d%a", {5, Slot("\xE9x")});
  EXPECT_EQ(Widened.Result, 5u);
  EXPECT_EQ(std::vector<UINT8>(Widened.Buffer.begin(), Widened.Buffer.begin() + 12),
            (std::vector<UINT8>{'a', 0, 'b', 0, '5', 0, 0xE9, 0, 'x', 0, 0, 0}));
  // 2-byte format and text, 1-byte output: the low byte of each character.
  const Rendering Narrowed =
      RenderRaw(FMT_UCS2_FORMAT, 8, u"\u263A%c%s", {0x263A, Slot(u"\u263A\u00E9")});
  EXPECT_EQ(Narrowed.Result, 4u);
  EXPECT_EQ(std::vector<UINT8>(Narrowed.Buffer.begin(), Narrowed.Buffer.begin() + 5),
            (std::vector<UINT8>{0x3A, 0x3A, 0x3A, 0xE9, 0}));
  // 2-byte in, 2-byte out keeps every character; a character is a directive character only with
  // its high byte clear.
  const Rendering Wide = RenderRaw(FMT_UCS2_FORMAT | FMT_UCS2_OUTPUT, 8, u"\u0125d\u263A", {});
  EXPECT_EQ(Wide.Result, 3u);
  EXPECT_EQ(std::vector<UINT8>(Wide.Buffer.begin(), Wide.Buffer.begin() + 8),
            (std::vector<UINT8>{0x25, 0x01, 'd', 0, 0x3A, 0x26, 0, 0}));
}

TEST(WidePrint, HalvesTheByteSize) {
  CHAR16 Buffer[80];
  std::memset(Buffer, 0xA5, sizeof(Buffer));
  EXPECT_EQ(WidePrint(Buffer, 160, u"FW Name : %S", u"FileName"), 18u);
  EXPECT_EQ(std::u16string(Buffer), u"FW Name : FileName");

  const struct {
    UINTN Size;
    UINTN Result;
    std::u16string Stored; // with its terminator; empty when nothing may be written
  } Cases[] = {
      {10, 4, std::u16string(u"abcd", 5)},
      {11, 4, std::u16string(u"abcd", 5)},
      {3, 0, std::u16string(1, u'\0')},
      {2, 0, std::u16string(1, u'\0')},
      {1, 0, u""},
      {0, 0, u""},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Size);
    std::memset(Buffer, 0xA5, sizeof(Buffer));
    EXPECT_EQ(WidePrint(Buffer, Case.Size, u"abcdefgh"), Case.Result);
    EXPECT_EQ(std::u16string(Buffer, Case.Stored.size()), Case.Stored);
    EXPECT_EQ(Buffer[Case.Stored.size()], 0xA5A5);
  }
  EXPECT_EQ(WidePrint(Buffer, sizeof(Buffer), u"%x", 0), 1u);
  EXPECT_EQ(std::u16string(Buffer), u"0");
}

} // namespace
