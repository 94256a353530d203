/*
 * Builds the seed corpus for the engine fuzzer: a table of printf-like cases, turned into the byte
 * layout that the fuzz target reads, followed by raw inputs kept as bytes. Small helpers make the
 * argument slots of each case. EngineSeeds() copies a case into an EngineInput, corrects the slot
 * kinds from the format, encodes it, then decodes the bytes and compares the two. A difference
 * aborts the program, so a table entry whose slots do not fit its format yields no corpus at all.
 * The raw inputs come last and skip that comparison.
 */
#include "fuzz/engine_seeds.h"

#include "print/format_flags.h"

#include <cstdio>
#include <cstdlib>

using namespace engine_input;

namespace {

// As a slot value this is -1 to a signed 64-bit reading and the largest value to an unsigned one.
constexpr UINT64 AllOnes = ~0ULL;

// Kind stays at its default, SlotKind::Number, even when the value is meant for a "*";
// EngineSeeds() changes the kind later.
SlotValue N(UINT64 Number) {
  SlotValue Slot;
  Slot.Number = Number;
  return Slot;
}

// An empty Text is still a non-NULL pointer: it encodes as tag 1 and a 0 byte, while Null()
// encodes as a single 0. Text must not contain a 0 character, which would end it early on
// decoding.
SlotValue A(const std::string &Text) {
  SlotValue Slot;
  Slot.Kind = SlotKind::NarrowText;
  Slot.Narrow = Text;
  return Slot;
}

// Characters of 0xFF and above are escaped by the encoder, so U+263A becomes the three bytes FF 26
// 3A, while U+00E9 stays one byte.
SlotValue S(const std::u16string &Text) {
  SlotValue Slot;
  Slot.Kind = SlotKind::WideText;
  Slot.Wide = Text;
  return Slot;
}

// For the pointer kinds only. The text and record fields keep their defaults, just as the decoder
// leaves them after a 0 tag, so the slot compares equal after a round trip.
SlotValue Null(SlotKind Kind) {
  SlotValue Slot;
  Slot.Kind = Kind;
  Slot.Null = true;
  return Slot;
}

// Kind must be Guid or Time; both are carried as a tag byte and the same 16 raw bytes, so nothing
// but the format tells them apart in the encoded seed.
SlotValue Record(SlotKind Kind, std::array<UINT8, 16> Bytes) {
  SlotValue Slot;
  Slot.Kind = Kind;
  Slot.Record = Bytes;
  return Slot;
}

// No two bytes are equal, so a byte printed in the wrong place changes the text.
const std::array<UINT8, 16> CountingGuid = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const std::array<UINT8, 16> UpdateProtocolGuid = {0xC0, 0xEE, 0x5B, 0xA7, 0xFE, 0xD4, 0xC3, 0x42,
                                                  0xA0, 0x5E, 0xBA, 0xD4, 0xBE, 0xF9, 0x53, 0x07};
// 2024-03-07 09:05:59: Year 2024 (E8 07), Month, Day, Hour, Minute, Second.
const std::array<UINT8, 16> Morning = {0xE8, 0x07, 3, 7, 9, 5, 59, 0, 123, 0, 0, 0, 0, 0, 0, 0};
// Same layout as Morning: year 65535, with 255 for month, day, hour and minute, which no calendar
// date has. These fields take more decimal digits than a real date does.
const std::array<UINT8, 16> Largest = {0xFF, 0xFF, 255, 255, 255, 255, 0, 0,
                                       0,    0,    0,   0,   0,   0,   0, 0};

// The order of the fields matters, because C() and the braced cases below fill them by position.
struct SeedCase {
  // Without kUcs2Format in Options each character must be at most 0xFF, or the encoder aborts. A 0
  // character would end the format early on decoding.
  std::u16string Format;
  std::vector<SlotValue> Slots;
  // Must be below 2^32 or one of the values in CapacityVocabulary; the encoder aborts on any
  // other.
  UINTN MaxChars = 64;
  UINT8 Options = 0;
  // Only the bits in StrayFlagBits have a place in the layout. Any other bit is lost in encoding,
  // and the case then fails the read-back check.
  UINTN StrayFlags = 0;
};

// Converts char by char, which suits ASCII. Where char is signed, a byte such as 0xE9 would become
// 0xFFE9, too wide for a 1-byte format. Cases with wider characters therefore use a u"" literal
// and braces instead of C().
std::u16string Widen(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

// The defaults repeat those of SeedCase and must be changed together with them, or cases written
// with braces and cases written with C() would differ.
SeedCase C(const std::string &Format, std::vector<SlotValue> Slots = {}, UINTN MaxChars = 64,
           UINT8 Options = 0, UINTN StrayFlags = 0) {
  return {Widen(Format), std::move(Slots), MaxChars, Options, StrayFlags};
}

// Cases from the engine's test tables: every conversion, the directive grammar, line ends, the
// buffer's end, rejected calls, huge widths and both character widths.
std::vector<SeedCase> Cases() {
  // Slots stand in the order of consumption, a "*" before the value it applies to: "%-*.*r" takes
  // width 12, precision 3, then status 0. Digits take no slot, so "%5*d" needs two, and "%#x"
  // needs none. Negative numbers are cast, so -42 is stored as 2^64 - 42. The literal width
  // 18446744073709551621 is 2^64 + 5, and the widths 2^63, 2^63 and 5 of "%*c%*c%*c" also add up
  // to 2^64 + 5.
  return {
      // Plain text, other conversion characters, a format ending inside a directive.
      C("abc"),
      C("%%|%5%|%-5%|%q|%5q|%.0q|"),
      C("%#x", {}),
      C("%D%U%C%A%P%G%T%R%h%i%e%lq"),
      C("abc%5"),
      C("abc%-5"),
      C("%5."),
      C("%ll|"),
      // Line ends.
      C("a\nb\r\nc\n\rd\re\n"),
      C("\n\n\r\r\n"),
      C("%\n%\r\n%\n\r"),
      C("%5\n|%-5\r\n|%5\r|%.1\n|"),
      // Strings and characters.
      C("%a|%5a|%-5a|%.1a|%.0a|%.5a|%-8.5a|",
        {A("hi"), A("hi"), A("hi"), A("hi"), A("hi"), A("hi"), A("hi")}),
      C("%5.2a|%-5.2a|%2a|%a|", {A("hello"), A("hello"), A("hello"), A("")}),
      C("%a%s%10a|%.3s|", {Null(SlotKind::NarrowText), Null(SlotKind::WideText),
                           Null(SlotKind::NarrowText), Null(SlotKind::WideText)}),
      C("%s|%S|%.1s|%.s|%5.s|%.*s|%*s|",
        {S(u"hi"), S(u"hi"), S(u"hi"), S(u"hi"), S(u"hi"), N(1), S(u"hi"), N(3), S(u"ab")}),
      C("%.*a|", {N(AllOnes), A("abc")}),
      C("%c|%5c|%-5c|%c|%.0c|%.3c|%c", {N(65), N(65), N(65), N(0), N(65), N(65), N(0x10041)}),
      // Directive characters in any order.
      C("%5-d|%.5.2d|%*5d|%5*d|", {N(1), N(1), N(9), N(1), N(9), N(1)}),
      C("%*d|%-*d|", {N(0xFFFFFFFFFFFFFFFBULL), N(42), N(5), N(42)}),
      C("%18446744073709551621d|", {N(7)}),
      // Numbers.
      C("%d|%d|%d|%d|%d|%d", {N(123), N(0xFFFFFFFFFFFFFF85ULL), N(0x80000000), N(0xFFFFFFFF),
                              N(0x100000005ULL), N(0x7FFFFFFF)}),
      C("%ld|%ld|%lld|%Lu",
        {N(AllOnes), N(0x8000000000000000ULL), N(0xFFFFFFFFFFFFFFFEULL), N(0xFFFFFFFF80000000ULL)}),
      C("%u|%lu|%+u|% u", {N(AllOnes), N(AllOnes), N(7), N(AllOnes)}),
      C("%+d|% d|%+ d|% +d|%+05d|% 05d|%+5d|%-+5d|",
        {N(42), N(42), N(5), N(5), N(42), N(42), N(42), N(42)}),
      C("%5d|%-5d|%05d|%-05d|%0d|%2d|", {N(42), N(42), N(42), N(42), N(42), N(12345)}),
      C("%08d|%-+08d|%0*d|", {N((UINT64)-42), N((UINT64)-7), N(6), N((UINT64)-42)}),
      C("%.3d|%5.3d|%-5.3d|%08.3d|%.10d|%+.2d|%*.*d|",
        {N(5), N(5), N(5), N(5), N(1), N(0), N(6), N(3), N(5)}),
      C("%.0d|%.0x|%.0u|%.0X|%.0p|%+.0d|% .0u|%5.0d|%05.0d|%08.0x|",
        {N(0), N(0), N(0), N(0x100000000ULL), N(0x100000000ULL), N(0), N(0), N(0), N(0), N(0)}),
      C("%,d|%,d|%,d|%,d|%,lu|%,ld|%,.0d|", {N(1234567), N((UINT64)-1234567), N(1000), N(0),
                                             N(AllOnes), N(0x8000000000000000ULL), N(0)}),
      C("%,10d|%,010d|%0,8d|%,.6d|%,3d|%-,5d|%,7d|%,-12d|%,*d|%+,d|% ,d|%,05d|",
        {N(1234567), N(1234), N(1234), N(1234), N(5), N((UINT64)-12), N((UINT64)-1234), N(1234567),
         N(12), N(1234567), N(1234), N((UINT64)-1234), N(12)}),
      C("%x|%X|%8x|%8X|%08X|%-8x|%-08X|%lx|%LX|%.5x|%5.3x|%08.3X|%8.4X|",
        {N(255), N(255), N(255), N(255), N(255), N(255), N(255), N(AllOnes),
         N(0x123456789ABCDEF0ULL), N(0xAB), N(0), N(255), N(255)}),
      C("%+x|% x|%+8X|%+05x|%,x|%08,x|", {N(5), N(5), N(255), N(255), N(0x12345), N(0x1234)}),
      C("%p|%p|%5p|% 5p|%+p|%-20p|%-5p|",
        {N(0x1234), N(AllOnes), N(0x12), N(0x12), N(0x12), N(0x12), N(0)}),
      // GUIDs, times and statuses.
      C("%g|%g|%g%d",
        {Record(SlotKind::Guid, CountingGuid), Record(SlotKind::Guid, UpdateProtocolGuid),
         Null(SlotKind::Guid), N(5)},
        160),
      C("%50g|%-40g|%*g|%10g|%.8g|%.0g|%.40g|%050g|%G|",
        {Record(SlotKind::Guid, CountingGuid), Record(SlotKind::Guid, CountingGuid), N(40),
         Record(SlotKind::Guid, CountingGuid), Record(SlotKind::Guid, CountingGuid),
         Record(SlotKind::Guid, CountingGuid), Record(SlotKind::Guid, CountingGuid),
         Record(SlotKind::Guid, CountingGuid), Record(SlotKind::Guid, CountingGuid)},
        400),
      C("%+g|% g|%,g|%lg",
        {Record(SlotKind::Guid, CountingGuid), Record(SlotKind::Guid, CountingGuid),
         Record(SlotKind::Guid, CountingGuid), Record(SlotKind::Guid, CountingGuid)},
        160),
      C("%t|%t|%t|%-20t|%.5t|",
        {Record(SlotKind::Time, Morning), Record(SlotKind::Time, {}),
         Record(SlotKind::Time, Largest), Null(SlotKind::Time), Record(SlotKind::Time, Morning)},
        160),
      C("%r|%r|%r|%r|%r|%r|%r|%r",
        {N(0), N(5), N(6), N(0x8000000000000015ULL), N(0x8000000000000021ULL),
         N(0x8000000000000022ULL), N(0xC000000000000001ULL), N(0x7FFFFFFFFFFFFFFFULL)},
        200),
      C("%20r|%.3r|%08r|%-*.*r|% 12r|",
        {N(0x8000000000000015ULL), N(0x8000000000000015ULL), N(0), N(12), N(3), N(0), N(6)}),
      // The buffer's end cuts anywhere.
      C("abcdefgh", {}, 5),
      C("abc", {}, 1),
      C("%d", {N(123456)}, 4),
      C("%,d", {N(1234567)}, 8),
      C("a\nb", {}, 3),
      C("%-+5d|", {N((UINT64)-3)}, 6),
      C("%g", {Record(SlotKind::Guid, CountingGuid)}, 20),
      // Rejected calls and the capacity limit.
      C("abc", {}, 0),
      C("abc", {}, 10, kNullBuffer),
      C("abc", {}, 10, kNullFormat),
      C("abc", {}, FORMAT_MAX_LENGTH + 1),
      C("abc%5d", {N(7)}, FORMAT_MAX_LENGTH),
      C("abc%5d", {N(7)}, 1, kNullBuffer),
      // Caller bits other than the three.
      C("%5d|%d|%a", {N(42), N(1234567), A("hi")}, 64, 0, FMT_LEFT_ALIGN | FMT_ZERO_FILL),
      C("%5d|%d|%a", {N(42), N(1234567), A("hi")}, 64, 0, FMT_THOUSANDS | FMT_UCS2_ARGUMENT),
      // Widths and precisions near 2^63.
      C("%*d", {N(1ULL << 62), N(5)}, 6),
      C("%.*x", {N(1ULL << 62), N(5)}, 6),
      C("%-*c|", {N(1ULL << 62), N('A')}, 6),
      C("%*d", {N((1ULL << 63) - 1), N(5)}, 64),
      C("%-*a|%.*s", {N(1ULL << 62), A("ab"), N(1ULL << 63), S(u"xy")}, 64),
      // Counts of 2^64 and more, which stop at the largest UINTN.
      C("%*c%*c%*c", {N(1ULL << 63), N('A'), N(1ULL << 63), N('B'), N(5), N('C')}, 16),
      C("%*c%*c%+.3d", {N(1ULL << 63), N('A'), N((1ULL << 63) - 1), N('B'), N(5)}, 16),
      C("%*.*r|", {N(0), N((1ULL << 63) + 1), N(0xFFFFFFFFFFFFFFE0ULL)}, 16),
      // Both character widths.
      C("ab%d%a", {N(5), A("\xE9x")}, 8, kUcs2Output),
      {u"\u263A%c%s", {N(0x263A), S(u"\u263A\u00E9")}, 8, kUcs2Format},
      {u"\u0125d\u263A\u00FF", {}, 8, kUcs2Format | kUcs2Output},
      {u"FW Name : %S", {S(u"FileName")}, 80, kUcs2Format | kUcs2Output},
      {u"TI PD : %S, skip update due to FW version is the same",
       {S(u"FileName")},
       80,
       kUcs2Format | kUcs2Output},
      {u"%x", {N(0)}, 32, kUcs2Format | kUcs2Output},
      {u"%g|%t|%r",
       {Record(SlotKind::Guid, UpdateProtocolGuid), Null(SlotKind::Time), N(0x8000000000000022ULL)},
       64,
       kUcs2Format | kUcs2Output | kOddBuffer},
      C("%+,d|", {N((UINT64)-1234)}, 16, kUcs2Output | kOddBuffer),
  };
}

// Inputs on which the fuzzer once found a check broken, byte for byte as it saved them.
std::vector<std::vector<UINT8>> FoundInputs() {
  // Such bytes cannot be replaced by a SeedCase without changing them: the encoder never writes a
  // kVocabulary number and writes nothing after the last slot, whereas the decoder accepts the
  // former and ignores bytes left over at the end.
  return {
      // AGwlciVkfCVzJSouKnJ8JXJ8AKAVAADJ/wAAAAAA/wAAAH5AAIAABg== : "d|%s%*.*r|%r|", MaxChars
      // 9586, and for "%*.*r" width 0, precision 2^63 + 1 and status 0xFFFFFFFFFFFFFFE0, whose
      // field of 2^64 characters wrapped the count below the length of the text.
      {0x00, 0x6C, 0x25, 0x72, 0x25, 0x64, 0x7C, 0x25, 0x73, 0x25, 0x2A, 0x2E, 0x2A, 0x72,
       0x7C, 0x25, 0x72, 0x7C, 0x00, 0xA0, 0x15, 0x00, 0x00, 0xC9, 0xFF, 0x00, 0x00, 0x00,
       0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x7E, 0x40, 0x00, 0x80, 0x00, 0x06},
  };
}

// Compares every field of a slot, including those its kind does not use. The decoder leaves unused
// fields at their defaults, so a slot with a stray value in one of them, such as text in a NULL
// slot, counts as different.
bool SameInput(const EngineInput &Left, const EngineInput &Right) {
  if (Left.Options != Right.Options || Left.StrayFlags != Right.StrayFlags ||
      Left.MaxChars != Right.MaxChars || Left.Format != Right.Format ||
      Left.Slots.size() != Right.Slots.size()) {
    return false;
  }
  // The sizes were found equal above, so one index is valid for both lists.
  for (size_t Index = 0; Index < Left.Slots.size(); ++Index) {
    const SlotValue &L = Left.Slots[Index];
    const SlotValue &R = Right.Slots[Index];
    if (L.Kind != R.Kind || L.Number != R.Number || L.Null != R.Null || L.Narrow != R.Narrow ||
        L.Wide != R.Wide || L.Record != R.Record) {
      return false;
    }
  }
  return true;
}

} // namespace

std::vector<std::vector<UINT8>> EngineSeeds() {
  std::vector<std::vector<UINT8>> Seeds;
  for (const SeedCase &Case : Cases()) {
    EngineInput Input;
    Input.Options = Case.Options;
    Input.StrayFlags = Case.StrayFlags;
    Input.MaxChars = Case.MaxChars;
    Input.Format = Case.Format;
    Input.Slots = Case.Slots;
    // N() writes widths and precisions too; the format tells which slots they are.
    const std::vector<SlotKind> Kinds = SlotKindsOf(Input.Format);
    // The two counts may differ in a faulty case, so the loop stops at the shorter one and leaves
    // the mismatch to the comparison below. For "%*d" with N(5) and N(42), the first slot becomes
    // WidthOrPrecision and the second stays Number.
    for (size_t Index = 0; Index < Kinds.size() && Index < Input.Slots.size(); ++Index) {
      if (Kinds[Index] == SlotKind::WidthOrPrecision &&
          Input.Slots[Index].Kind == SlotKind::Number) {
        Input.Slots[Index].Kind = SlotKind::WidthOrPrecision;
      }
    }
    std::vector<UINT8> Bytes = EncodeEngineInput(Input);
    // A seed must mean what it says: its slots match its format, and it reads back unchanged.
    const EngineInput Decoded = DecodeEngineInput(Bytes.data(), Bytes.size());
    // A missing slot shows up here because the decoder makes one for each that the format
    // consumes, reading absent bytes as 0. A surplus slot shows up because its bytes are written
    // but never decoded.
    if (!SameInput(Input, Decoded)) {
      // Only for the message: characters above 0xFF lose their high byte here.
      std::string Narrow(Case.Format.begin(), Case.Format.end());
      std::fprintf(stderr, "engine seed \"%s\" does not read back\n", Narrow.c_str());
      std::abort();
    }
    Seeds.push_back(std::move(Bytes));
  }
  // The range expression keeps the returned temporary alive for the whole loop, so its elements
  // can be moved from.
  for (std::vector<UINT8> &Found : FoundInputs()) {
    Seeds.push_back(std::move(Found));
  }
  return Seeds;
}
