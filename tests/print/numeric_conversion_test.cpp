// "d", "u", "x", "X" and "p": which part of the slot is read, signs, zero fill to a precision or
// a width, grouping, and the interplay of the three.
#include "engine_harness.h"

namespace {

// Tables of format, raw 64-bit slots and expected text go through ExpectFormats, which renders
// each row in all four width combinations and then counts it without storing. Because the slots
// are raw, a row can set bits above a 32-bit argument and show whether the conversion drops them.
// Many formats end in "|", which makes blanks at the end of a field visible and proves that
// parsing resumed after the directive. The last test calls RenderRaw directly for one wide-output
// case.
constexpr UINT64 AllOnes = ~0ULL;

// Without "l" only the low 32 bits count, and "d" takes its sign from bit 31: 0x100000005 prints
// 5, 0xFFFFFFFF prints -1. The two minimum values matter because their magnitude does not fit the
// signed type of the same width. "+" beats a blank in either order; "u" ignores "+" but honours
// the blank.
TEST(NumericConversion, SlotWidthsAndSigns) {
  ExpectFormats({
      {"%d", {123}, "123"},
      {"%d", {0xFFFFFFFFFFFFFF85ULL}, "-123"},
      {"%d", {0}, "0"},
      {"%d", {0x80000000}, "-2147483648"},
      {"%d", {0xFFFFFFFF80000000ULL}, "-2147483648"},
      {"%d", {0xFFFFFFFF}, "-1"},
      {"%d", {0x100000005ULL}, "5"},
      {"%d", {0x7FFFFFFF}, "2147483647"},
      {"%d|%d|%d|%d", {9, 10, 99, 100}, "9|10|99|100"},
      {"%ld", {AllOnes}, "-1"},
      {"%ld", {0x8000000000000000ULL}, "-9223372036854775808"},
      {"%ld", {0x7FFFFFFFFFFFFFFFULL}, "9223372036854775807"},
      {"%lld", {0xFFFFFFFFFFFFFFFEULL}, "-2"},
      {"%u", {AllOnes}, "4294967295"},
      {"%u", {0x180000000ULL}, "2147483648"},
      {"%lu", {AllOnes}, "18446744073709551615"},
      {"%Lu", {0xFFFFFFFF80000000ULL}, "18446744071562067968"},
      {"%+u|%+lu", {7, 5}, "7|5"},
      {"% u", {7}, " 7"},
      {"% u", {AllOnes}, " 4294967295"},
      {"%+d", {42}, "+42"},
      {"%+d", {(UINT64)-42}, "-42"},
      {"% d", {42}, " 42"},
      {"%+ d|% +d", {5, 5}, "+5|+5"},
  });
}

// Zeros go between sign and digits, and the sign counts towards the width: "%+05d" of 42 gives
// "+0042", five characters. "-" cancels the zero fill, and a width never cuts a longer number. "*"
// takes its slot before the value's.
TEST(NumericConversion, WidthAndZeroFill) {
  ExpectFormats({
      {"%5d|", {42}, "   42|"},
      {"%-5d|", {42}, "42   |"},
      {"%05d", {42}, "00042"},
      {"%-05d|", {42}, "42   |"},
      {"%0d|", {42}, "42|"},
      {"%2d|", {12345}, "12345|"},
      {"%+05d", {42}, "+0042"},
      {"% 05d", {42}, " 0042"},
      {"%+5d", {42}, "  +42"},
      {"%-+5d|", {42}, "+42  |"},
      {"%08d|", {(UINT64)-42}, "-0000042|"},
      {"%-+08d|", {(UINT64)-7}, "-7      |"},
      {"%0*d|", {6, (UINT64)-42}, "-00042|"},
      {"%*d|", {5, 42}, "   42|"},
  });
}

// The sign is not counted as a digit, so -5 at precision 3 takes four characters. A precision also
// turns the "0" flag into blank fill. With "%*.*d" the slots are width, precision, value.
TEST(NumericConversion, PrecisionIsTheMinimumOfDigits) {
  ExpectFormats({
      {"%.3d", {5}, "005"},
      {"%5.3d|", {5}, "  005|"},
      {"%-5.3d|", {5}, "005  |"},
      {"%.3d", {(UINT64)-5}, "-005"},
      {"%08.3d|", {5}, "     005|"},
      {"%.10d", {1}, "0000000001"},
      {"%.2d|", {0}, "00|"},
      {"%+.2d|", {0}, "+00|"},
      {"%*.*d|", {6, 3, 5}, "   005|"},
      {"%.*d|", {3, 5}, "005|"},
      // Precision 0 and value 0: no digit at all, but the sign and the width fill stay.
      {"%.0d|%.0x|%.0u|%.0X|", {0, 0, 0, 0x100000000ULL}, "||||"},
      {"%.*d|", {0, 0}, "|"},
      {"%+.0d|%+.0x|", {0, 0}, "+|+|"},
      {"% .0u|", {0}, " |"},
      {"%5.0d|%05.0d|%5.0x|", {0, 0, 0}, "     |     |     |"},
      {"%08.0x|", {0}, "        |"},
      {"%,.0d|%,.0u|", {0, 0}, "0|0|"},
      // "p" reads the whole slot, so its value here is not 0.
      {"%.0p|", {0x100000000ULL}, "100000000|"},
  });
}

// Separators count towards the width: 1234567 becomes nine characters, so width 10 adds one blank.
TEST(NumericConversion, ThousandsGrouping) {
  ExpectFormats({
      {"%,d", {1234567}, "1,234,567"},
      {"%,d", {(UINT64)-1234567}, "-1,234,567"},
      {"%,d|%,d|%,d|%,d", {123, 1234, 100, 1000}, "123|1,234|100|1,000"},
      {"%,d|%,d|%,d", {100000, (UINT64)-100, 0}, "100,000|-100|0"},
      {"%,lu", {1000000000000ULL}, "1,000,000,000,000"},
      {"%,lu", {AllOnes}, "18,446,744,073,709,551,615"},
      {"%,ld", {0x8000000000000000ULL}, "-9,223,372,036,854,775,808"},
      {"%,u", {1234567}, "1,234,567"},
      // Grouping turns zero fill off and overrides the precision.
      {"%,10d|", {1234567}, " 1,234,567|"},
      {"%,010d", {1234}, "     1,234"},
      {"%0,8d|", {1234}, "   1,234|"},
      {"%,.6d|%,5d", {1234, 1234}, "1,234|1,234"},
      {"%,3d|", {5}, "  5|"},
      {"%,5d|", {(UINT64)-12}, "  -12|"},
      {"%-,5d|", {(UINT64)-12}, "-12  |"},
      {"%,7d|", {(UINT64)-1234}, " -1,234|"},
      {"%,-12d|", {1234567}, "1,234,567   |"},
      {"%,*d|", {12, 1234567}, "   1,234,567|"},
      {"%+,d", {1234}, "+1,234"},
      {"% ,d", {(UINT64)-1234}, "-1,234"},
      {"%,+d|", {0}, "+0|"},
      {"%,05d|", {12}, "   12|"},
  });
}

// Both letters print capitals; "X" differs by filling its width with zeros without the "0" flag,
// unless "-" or a precision is given. That fill leaves the sign out: "%+8X" of 255 gives nine
// characters, while "%+05x" gives five.
TEST(NumericConversion, Hexadecimal) {
  ExpectFormats({
      {"%x|%X", {255, 255}, "FF|FF"},
      {"%8x|", {255}, "      FF|"},
      {"%8X|", {255}, "000000FF|"},
      {"%08X", {255}, "000000FF"},
      {"%-8x|%-08X|", {255, 255}, "FF      |FF      |"},
      {"%x", {AllOnes}, "FFFFFFFF"},
      {"%x|", {0x80000000}, "80000000|"},
      {"%x|", {0x1FFFFFFFFULL}, "FFFFFFFF|"},
      {"%X|", {0xFFFFFFFF80000000ULL}, "80000000|"},
      {"%X|", {0x100000000ULL}, "0|"},
      {"%lx", {AllOnes}, "FFFFFFFFFFFFFFFF"},
      {"%lx|%LX",
       {0x123456789ABCDEF0ULL, 0x123456789ABCDEF0ULL},
       "123456789ABCDEF0|123456789ABCDEF0"},
      {"%lX", {0}, "0"},
      {"%.5x|", {0xAB}, "000AB|"},
      {"%5.3x|", {0}, "  000|"},
      {"%08.3X|", {255}, "     0FF|"},
      {"%8.4X|", {255}, "    00FF|"},
      // Signs apply to hexadecimal too; grouping never does.
      {"%+x", {5}, "+5"},
      {"% x|% lx", {5, 5}, " 5| 5"},
      {"%+8X", {255}, "+00000FF"},
      {"%+05x", {255}, "+00FF"},
      {"%,x", {0x12345}, "12345"},
      {"%08,x|", {0x1234}, "00001234|"},
  });
}

// "p" reads all 64 bits without "l", zero-fills its width unless left-aligned, and drops sign and
// blank flags. A null pointer is plain "0", not a placeholder text.
TEST(NumericConversion, Pointers) {
  ExpectFormats({
      {"%p", {0x1234}, "1234"},
      {"%p", {0}, "0"},
      {"%p", {AllOnes}, "FFFFFFFFFFFFFFFF"},
      {"%p", {0xFFFFFFFF80000000ULL}, "FFFFFFFF80000000"},
      {"%5p|", {0x12}, "00012|"},
      {"% 5p|", {0x12}, "00012|"},
      {"%+p|", {0x12}, "12|"},
      {"%-20p|", {0x12}, "12                  |"},
      {"%-5p|", {0}, "0    |"},
  });
}

// The format stays a narrow literal because only the output flag is set. The sign and the inserted
// separator must each be stored as a full 2-byte character.
TEST(NumericConversion, WideOutputOfAGroupedNumber) {
  ExpectStored(RenderRaw(FMT_UCS2_OUTPUT, 16, "%+,d|", {(UINT64)-1234}), FMT_UCS2_OUTPUT,
               "-1,234|");
}

} // namespace
